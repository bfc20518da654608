// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzfile.h"

#include "talvorinerror.h"
#include "imageload.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_ordner; // the temporary folder, empty until created
std::string g_datei;  // the input file in it

void aufraeumen()
{
    if (!g_datei.empty())
        ::unlink(g_datei.c_str());
    if (!g_ordner.empty())
        ::rmdir(g_ordner.c_str());
}

// Qt's bitmap reader warns on stderr about broken palettes ("QImage::setColor: Index out of
// bound") thousands of times a minute; only critical and fatal messages are worth showing.
void qtMeldung(QtMsgType typ, const QMessageLogContext &, const QString &text)
{
    if (typ == QtCriticalMsg || typ == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

namespace FuzzDatei {

QString pfad(const char *endung)
{
    if (g_ordner.empty()) {
        struct stat st {};
        const char *tmp = std::getenv("TMPDIR");
        std::string basis = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                            : tmp && *tmp                                        ? tmp
                                                                                 : "/tmp";
        std::string muster = basis + "/talvorin-fuzz-XXXXXX";
        if (!::mkdtemp(muster.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_ordner = muster;
        g_datei = g_ordner + "/input" + endung;
        std::atexit(aufraeumen);
        qInstallMessageHandler(qtMeldung);
    }
    return QString::fromStdString(g_datei);
}

void schreiben(const QString &pfad, const std::uint8_t *data, std::size_t size)
{
    const std::string name = pfad.toStdString();
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

void laden(const QString &pfad)
{
    try {
        const Bild image = loadImage(pfad);
        // A loaded picture is never empty and always within the documented limits.
        if (image.width() <= 0 || image.height() <= 0 || image.width() > kMaxImageSide
            || image.height() > kMaxImageSide
            || (long long)image.width() * image.height() > kMaxImagePixels) {
            std::fprintf(stderr, "BildLaden returned an image of %d x %d pixels\n", image.width(),
                         image.height());
            std::abort();
        }
    } catch (const TalvorinError &e) {
        // The expected refusal; its text must name the file.
        if (std::string(e.what()).find(pfad.toStdString()) == std::string::npos) {
            std::fprintf(stderr, "error message without the file name: %s\n", e.what());
            std::abort();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "BildLaden threw something other than TalvorinError: %s\n", e.what());
        std::abort();
    }
}

} // namespace FuzzDatei
