// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzzfile.h"

#include "imageload.h"
#include "talvorinerror.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_folder; // the temporary folder, empty until created
std::string g_file;   // the input file in it

void cleanUp()
{
    if (!g_file.empty())
        ::unlink(g_file.c_str());
    if (!g_folder.empty())
        ::rmdir(g_folder.c_str());
}

// Qt's bitmap reader warns on stderr about broken palettes ("QImage::setColor: Index out of
// bound") thousands of times a minute; only critical and fatal messages are worth showing.
void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

namespace FuzzFile {

QString path(const char *extension)
{
    if (g_folder.empty()) {
        struct stat st
        {
        };
        const char *tmp = std::getenv("TMPDIR");
        std::string base = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm"
                           : tmp && *tmp                                       ? tmp
                                                                               : "/tmp";
        std::string pattern = base + "/talvorin-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_folder = pattern;
        g_file = g_folder + "/input" + extension;
        std::atexit(cleanUp);
        qInstallMessageHandler(qtMessage);
    }
    return QString::fromStdString(g_file);
}

void write(const QString &path, const std::uint8_t *data, std::size_t size)
{
    const std::string name = path.toStdString();
    FILE *f = std::fopen(name.c_str(), "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

void loadAndCheck(const QString &path, bool keepSixteenBits)
{
    try {
        const LoadedImage image = load(path, LoadOptions{keepSixteenBits, {}});
        // A loaded picture is never empty and always within the documented limits.
        const int w = image.width(), h = image.height();
        if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
            (long long)w * h > kMaxImagePixels || (image.sixteenBit && !keepSixteenBits)) {
            std::fprintf(stderr, "load returned an image of %d x %d pixels (16 bits: %d)\n", w, h,
                         int(image.sixteenBit));
            std::abort();
        }
    } catch (const TalvorinError &e) {
        // The expected refusal; its text must name the file.
        if (std::string(e.what()).find(path.toStdString()) == std::string::npos) {
            std::fprintf(stderr, "error message without the file name: %s\n", e.what());
            std::abort();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "load threw something other than TalvorinError: %s\n", e.what());
        std::abort();
    }
}

} // namespace FuzzFile
