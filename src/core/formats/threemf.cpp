// SPDX-License-Identifier: GPL-3.0-or-later
#include "threemf.h"

#include "filename.h"
#include "numbercache.h"
#include "savepoints.h"
#include "talvorinerror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t kTextBlock = std::size_t(256) << 10;
// zlib level 2: on our models both faster and smaller than level 1 (its longer matches leave
// fewer literals to code); levels above 3 cost much more for a few per cent.
constexpr int kLevel = 2;
// Room for one element: three numbers (each needs the cache's fixed copy size) and the markup.
constexpr std::size_t kElement = 3 * NumberFormat::kMaxLength + 64;

// The shortest text that reads back as the same 32-bit float: what the binary STL stores and
// what the slicers keep. std::to_chars never looks at the locale. Zero is written "0", never "-0".
char *floatText(char *out, double value, int)
{
    const float f = static_cast<float>(value);
    if (!std::isfinite(f))
        throw std::invalid_argument("3MF coordinates must be finite");
    if (f == 0.0f) {
        *out = '0';
        return out + 1;
    }
    return std::to_chars(out, out + NumberFormat::kMaxLength, f).ptr;
}

template <std::size_t N> char *text(char *out, const char (&s)[N])
{
    std::memcpy(out, s, N - 1);
    return out + N - 1;
}

char *number(char *out, std::uint32_t v)
{
    return std::to_chars(out, out + 10, v).ptr;
}

// Text for an XML attribute or element: the five markup characters as references, control
// characters (which XML 1.0 cannot carry) as "?".
std::string xmlText(std::string_view s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        case '\'':
            r += "&apos;";
            break;
        default:
            r += (static_cast<unsigned char>(c) < 0x20 && c != '\t') ? '?' : c;
        }
    }
    return r;
}

} // namespace

// Deflates the triangles' text on a thread of its own: the generation, the vertices and their
// deflate go on beside it on a second core. At most a few blocks wait, so memory stays bounded.
class ThreeMfWriter::DeflateThread
{
public:
    explicit DeflateThread(Deflater &deflater) : m_deflater(deflater), m_thread([this] { run(); }) {}
    ~DeflateThread()
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear(); // cancelled or failed: the rest is not needed
            m_stop = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Takes a filled block (its first `used` bytes) and returns an empty one of the same size.
    // Throws the error the thread met (a write error of the temporary file).
    std::vector<char> give(std::vector<char> block, std::size_t used)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_queue.size() < kWaiting || m_error; });
        if (m_error)
            std::rethrow_exception(m_error);
        const std::size_t size = block.size();
        m_queue.push_back({std::move(block), used});
        std::vector<char> empty;
        if (!m_free.empty()) {
            empty = std::move(m_free.back());
            m_free.pop_back();
        }
        lock.unlock();
        m_cv.notify_all();
        if (empty.size() != size)
            empty.resize(size);
        return empty;
    }

    // Waits until every block is deflated and ends the thread. Throws its error.
    void drain()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    static constexpr std::size_t kWaiting = 3;

    void run()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return !m_queue.empty() || m_stop; });
            if (m_queue.empty())
                return;
            auto [block, used] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            try {
                m_deflater.put(block.data(), used);
            } catch (...) {
                lock.lock();
                m_error = std::current_exception();
                m_queue.clear();
                lock.unlock();
                m_cv.notify_all();
                return;
            }
            lock.lock();
            m_free.push_back(std::move(block));
            lock.unlock();
            m_cv.notify_all();
        }
    }

    Deflater &m_deflater;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::pair<std::vector<char>, std::size_t>> m_queue;
    std::vector<std::vector<char>> m_free;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts when everything above exists
};

struct ThreeMfWriter::Numbers : NumberCache<floatText>
{
};

// The triangles' waiting room beside the file that is replaced. It is part of saving the
// target, so its errors read as the target's: "Cannot save "<target>": writing failed (the
// disk is full)." On POSIX systems it has no name (O_TMPFILE where the file system has it,
// else a name removed as soon as the file is open), so nothing is left behind however the
// program ends, and its errors carry the system's error number.
class ThreeMfWriter::Scratch
{
public:
    Scratch(const QString &folder, const std::string &target) : m_target(target)
    {
#ifdef Q_OS_UNIX
        const QByteArray where = FileName::bytes(folder);
#ifdef O_TMPFILE
        m_fd = ::open(where.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
        if (m_fd < 0) {
            // File systems without O_TMPFILE: a short random name, gone again at once.
            QByteArray pattern = where + "/.talvorin-3mf-XXXXXX";
            m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (m_fd >= 0)
                ::unlink(pattern.constData());
        }
        if (m_fd < 0)
            fail(("cannot create a temporary file in \"" + where.toStdString() + "\"").c_str(), errno);
#else
        m_file.setFileTemplate(QDir(folder).filePath(QStringLiteral(".talvorin-3mf-XXXXXX")));
        if (!m_file.open())
            fail(("cannot create a temporary file in \"" + FileName::text(folder) + "\"").c_str(),
                 m_file.errorString());
#endif
    }
    ~Scratch()
    {
#ifdef Q_OS_UNIX
        ::close(m_fd);
#endif
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    void write(const char *data, std::size_t size)
    {
#ifdef Q_OS_UNIX
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            // A short write (a size limit, a full disk) says nothing; the next one gives the reason.
            if (n <= 0)
                fail("writing failed", n == 0 ? ENOSPC : errno);
            data += n;
            size -= std::size_t(n);
        }
#else
        if (m_file.write(data, qint64(size)) != qint64(size))
            fail("writing failed", m_file.errorString());
#endif
    }

    // Back to the start, for reading.
    void rewind()
    {
#ifdef Q_OS_UNIX
        if (::lseek(m_fd, 0, SEEK_SET) != 0)
            fail("writing failed", errno);
#else
        if (!m_file.flush() || !m_file.seek(0))
            fail("writing failed", m_file.errorString());
#endif
    }

    // The next piece, 0 at the end.
    std::size_t read(char *buffer, std::size_t capacity)
    {
#ifdef Q_OS_UNIX
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, capacity);
            if (n >= 0)
                return std::size_t(n);
            if (errno != EINTR)
                fail("reading its temporary file back failed", errno);
        }
#else
        const qint64 n = m_file.read(buffer, qint64(capacity));
        if (n < 0)
            fail("reading its temporary file back failed", m_file.errorString());
        return std::size_t(n);
#endif
    }

private:
    [[noreturn]] void fail(const char *what, int err) const
    {
        throw TalvorinError("Cannot save \"" + m_target + "\": " + what + " (" + writeFailureReason(err) +
                            ").");
    }
    [[noreturn]] void fail(const char *what, const QString &reason) const
    {
        throw TalvorinError("Cannot save \"" + m_target + "\": " + what + " (" +
                            QFile::encodeName(reason).toStdString() + ").");
    }

    std::string m_target;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    QTemporaryFile m_file;
#endif
};

std::size_t ThreeMfWriter::KeyHash::operator()(const std::array<std::uint64_t, 3> &k) const
{
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ k[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ k[2]) * 0x94D049BB133111EBull;
    return std::size_t(h ^ (h >> 32));
}

ThreeMfWriter::ThreeMfWriter(Output &out, const QString &scratchFolder, std::vector<double> columnX,
                             std::vector<double> rowY, std::string title, int unitIndex, std::string target)
    : m_zip(out, kLevel), m_scratchFolder(scratchFolder), m_title(std::move(title)), m_unitIndex(unitIndex),
      m_target(std::move(target)), m_x(std::move(columnX)), m_y(std::move(rowY)),
      m_numbers(std::make_unique<Numbers>()), m_vertexText(kTextBlock), m_triangleText(kTextBlock)
{
    m_w = int(m_x.size());
    m_h = int(m_y.size());
    // A grid needs two positions each way, increasing X and decreasing Y.
    if (m_w < 2 || m_h < 2 || !(m_x.front() < m_x.back()) || !(m_y.back() < m_y.front()))
        m_w = m_h = 0;
    const std::size_t w = std::size_t(m_w), h = std::size_t(m_h);
    m_rowA.resize(w);
    m_rowB.resize(w);
    m_top.resize(w);
    m_bottom.resize(w);
    m_left.resize(h);
    m_right.resize(h);
    // A vertex takes up to about 70 characters, a triangle up to 60: a grid near 20 million
    // points may pass 4 GiB of text.
    m_large = double(m_w) * double(m_h) * 200.0 + 1e6 >= 4294967295.0;
}

ThreeMfWriter::~ThreeMfWriter() = default;

void ThreeMfWriter::begin(const MeshPlan &plan)
{
    m_rowOrder = plan.rowOrder;
    if (!m_largeForced && plan.triangles >= 0) {
        // Zip64 only where the entry may pass 4 GiB: streaming readers (Java's among them)
        // refuse the Zip64 layout in an entry that does not need it. A triangle's line takes
        // at most 60 characters, and it brings at most three vertices of 70 of its own.
        const double text = double(plan.triangles) * (60.0 + 3 * 70.0) + 1e6;
        m_large = m_large && text >= 4294967295.0;
    }
    begin(m_title, m_unitIndex);
}

void ThreeMfWriter::begin(std::string_view title, int unitIndex)
{
    // The triangles' waiting room, beside the file that is replaced (same disk, same rights).
    m_scratch = std::make_unique<Scratch>(m_scratchFolder, m_target);
    m_triangleDeflater =
        std::make_unique<Deflater>(kLevel, [this](const char *d, std::size_t n) { m_scratch->write(d, n); });
    m_deflateThread = std::make_unique<DeflateThread>(*m_triangleDeflater);

    // Open Packaging Conventions: the content types of the parts, and the relationship that
    // names the model as the package's 3D payload (3MF Core 1.3, chapter 2).
    m_zip.beginEntry("[Content_Types].xml");
    m_zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                " <Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                " <Default Extension=\"model\" "
                "ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\"/>\n"
                "</Types>\n");
    m_zip.endEntry();
    m_zip.beginEntry("_rels/.rels");
    m_zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                " <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\" "
                "Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\"/>\n"
                "</Relationships>\n");
    m_zip.endEntry();

    // The model (chapter 3): unit, metadata, one mesh object, one build item.
    m_zip.beginEntry("3D/3dmodel.model", m_large);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"";
    head += unitIndex == 0 ? "millimeter" : "inch";
    head += "\" xml:lang=\"en-US\" xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
            " <metadata name=\"Title\">";
    head += xmlText(title);
    head += "</metadata>\n"
            " <metadata name=\"Application\">TALVORIN</metadata>\n"
            " <resources>\n"
            "  <object id=\"1\" type=\"model\">\n"
            "   <mesh>\n"
            "    <vertices>\n";
    m_zip.write(head);
}

int ThreeMfWriter::columnOf(double x) const
{
    if (m_w == 0 || !(x >= m_x.front() && x <= m_x.back()))
        return -1;
    // Faces run left to right: the last column or its right neighbour, mostly.
    const int h = m_colHint;
    if (m_x[std::size_t(h)] == x)
        return h;
    if (h + 1 < m_w && m_x[std::size_t(h + 1)] == x)
        return h + 1;
    // The columns are evenly spaced: the nearest by proportion, or a neighbour of it.
    const int g =
        std::clamp(int(std::lround((x - m_x.front()) / (m_x.back() - m_x.front()) * (m_w - 1))), 0, m_w - 1);
    for (int c : {g, g - 1, g + 1})
        if (c >= 0 && c < m_w && m_x[std::size_t(c)] == x)
            return c;
    return -1;
}

int ThreeMfWriter::rowOf(double y) const
{
    if (m_h == 0 || !(y <= m_y.front() && y >= m_y.back()))
        return -1;
    const int h = m_rowHint;
    if (m_y[std::size_t(h)] == y)
        return h;
    if (h + 1 < m_h && m_y[std::size_t(h + 1)] == y)
        return h + 1;
    const int g =
        std::clamp(int(std::lround((m_y.front() - y) / (m_y.front() - m_y.back()) * (m_h - 1))), 0, m_h - 1);
    for (int r : {g, g - 1, g + 1})
        if (r >= 0 && r < m_h && m_y[std::size_t(r)] == y)
            return r;
    return -1;
}

ThreeMfWriter::Slot *ThreeMfWriter::slot(int column, int row)
{
    if (row == 0)
        return &m_top[std::size_t(column)];
    if (row == m_h - 1)
        return &m_bottom[std::size_t(column)];
    if (column == 0)
        return &m_left[std::size_t(row)];
    if (column == m_w - 1)
        return &m_right[std::size_t(row)];
    if (!m_rowOrder)
        return nullptr;
    if (row > m_base + 1) {
        // The faces moved down: keep the lower row of the window when it becomes the upper one.
        const int base = row - 1;
        if (base == m_base + 1)
            m_rowA.swap(m_rowB);
        else
            std::fill(m_rowA.begin(), m_rowA.end(), Slot{});
        std::fill(m_rowB.begin(), m_rowB.end(), Slot{});
        m_base = base;
    }
    if (row == m_base)
        return &m_rowA[std::size_t(column)];
    if (row == m_base + 1)
        return &m_rowB[std::size_t(column)];
    // An inner grid row behind the window: no face of ours goes back there. Such a corner gets
    // the side table (still written once, with O(1) memory per corner).
    return nullptr;
}

std::uint32_t ThreeMfWriter::newVertex(const double *p)
{
    if (m_vertexCount == kNone)
        throw TalvorinError("Cannot save as 3MF: more than 4294967294 vertices.");
    if (kTextBlock - m_vertexUsed < kElement)
        flushVertexText();
    double placed[3];
    if (m_bend) {
        m_bend->place(p[0], p[1], p[2], placed);
        p = placed;
    }
    char *start = m_vertexText.data() + m_vertexUsed;
    char *out = text(start, "<vertex x=\"");
    out = m_numbers->put(out, p[0], 0);
    out = text(out, "\" y=\"");
    out = m_numbers->put(out, p[1], 0);
    out = text(out, "\" z=\"");
    out = m_numbers->put(out, p[2], 0);
    out = text(out, "\"/>\n");
    m_vertexUsed = std::size_t(out - m_vertexText.data());
    return m_vertexCount++;
}

std::uint32_t ThreeMfWriter::vertex(const double *p)
{
    const int column = columnOf(p[0]);
    if (column >= 0) {
        const int row = rowOf(p[1]);
        if (row >= 0) {
            m_colHint = column;
            m_rowHint = row;
            if (Slot *s = slot(column, row)) {
                if (s->index == kNone) {
                    s->z = p[2];
                    s->index = newVertex(p);
                    return s->index;
                }
                if (s->z == p[2])
                    return s->index;
            }
        }
    }
    // Off the grid, or a second height at a grid position. Adding 0.0 turns -0.0 into 0.0, so
    // the key follows the doubles' equality as the grid does.
    const std::array<std::uint64_t, 3> key{std::bit_cast<std::uint64_t>(p[0] + 0.0),
                                           std::bit_cast<std::uint64_t>(p[1] + 0.0),
                                           std::bit_cast<std::uint64_t>(p[2] + 0.0)};
    const auto [it, added] = m_side.try_emplace(key, 0);
    if (added)
        it->second = newVertex(p);
    return it->second;
}

void ThreeMfWriter::writeTriangle(const double *a, const double *b, const double *c)
{
    const std::uint32_t i = vertex(a), j = vertex(b), k = vertex(c);
    if (i == j || j == k || i == k)
        return;
    if (kTextBlock - m_triangleUsed < 64)
        flushTriangleText();
    char *out = m_triangleText.data() + m_triangleUsed;
    out = text(out, "<triangle v1=\"");
    out = number(out, i);
    out = text(out, "\" v2=\"");
    out = number(out, j);
    out = text(out, "\" v3=\"");
    out = number(out, k);
    out = text(out, "\"/>\n");
    m_triangleUsed = std::size_t(out - m_triangleText.data());
    ++m_triangles;
}

void ThreeMfWriter::face(const TReal3DFace &f)
{
    writeTriangle(&f[0], &f[6], &f[9]);
    writeTriangle(&f[0], &f[9], &f[3]);
}

void ThreeMfWriter::triangle(const Triangle &t)
{
    writeTriangle(&t[0], &t[3], &t[6]);
}

void ThreeMfWriter::flushVertexText()
{
    m_zip.write(std::string_view(m_vertexText.data(), m_vertexUsed));
    m_vertexUsed = 0;
}

void ThreeMfWriter::flushTriangleText()
{
    m_triangleText = m_deflateThread->give(std::move(m_triangleText), m_triangleUsed);
    m_triangleUsed = 0;
}

void ThreeMfWriter::finish()
{
    if (m_triangles == 0)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\" as 3MF: the relief has no triangles (every pixel quad was left out).");
    flushVertexText();
    m_zip.write("    </vertices>\n"
                "    <triangles>\n");
    m_zip.fullFlush();

    // The waiting triangles, compressed on their own from a fresh history, join here.
    flushTriangleText();
    m_deflateThread->drain();
    m_deflateThread.reset();
    m_triangleDeflater->syncFlush();
    m_scratch->rewind();
    // The splice copies the deflated triangles block by block into the file, which asks at
    // every block whether the save is still wanted.
    SavePoints::reach("3mf-splice");
    const std::uint64_t expected = m_triangleDeflater->sizeOut();
    std::uint64_t got = 0;
    m_zip.appendCompressed(
        [&](char *buffer, std::size_t capacity) {
            const std::size_t n = m_scratch->read(buffer, capacity);
            got += std::uint64_t(n);
            return n;
        },
        m_triangleDeflater->crc(), m_triangleDeflater->sizeIn());
    if (got != expected)
        throw TalvorinError("Cannot save \"" + m_target +
                            "\": its temporary file of the 3MF triangles changed while it was written.");
    m_triangleDeflater.reset();
    m_scratch.reset();

    m_zip.write("    </triangles>\n"
                "   </mesh>\n"
                "  </object>\n"
                " </resources>\n"
                " <build>\n"
                "  <item objectid=\"1\"/>\n"
                " </build>\n"
                "</model>\n");
    m_zip.endEntry();
    m_zip.finish();
}
