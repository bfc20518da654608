// SPDX-License-Identifier: GPL-3.0-or-later
// The adaptive mesher on the shared benchmark images at six bounds: triangles, CPU seconds and
// peak memory beside the best greedy-insertion mesher we measured, each mesh checked
// independently (every node's distance to the mesh, the area covered).
//
// Usage: adaptivebench [--delatin RUN_MJS] IMAGE_DIR [IMAGE ... | noise]   (bench/run.py calls it; each
// case runs in a child process, so its peak memory is its own; its CPU time and peak memory are
// taken after load and meshing, before the check). With --delatin, each case is also meshed by
// the delatin JavaScript mesher (`node RUN_MJS IMAGE BOUND`, see bench/delatin/) and its figures
// are printed beside ours. TILE=N in the environment sets the mesher's tile side.

#include "adaptivemesh.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Reference
{
    const char *image;
    long triangles[6];
    double cpu[6];
    double peakMb[6];
};

// Measured on this kind of machine (single core, its bound checked independently).
const Reference kReferences[] = {
    {"terrain2048.png",
     {1292154, 919548, 53386, 24538, 15428, 13842},
     {3.5, 2.67, 0.69, 0.77, 0.55, 0.55},
     {177, 147, 28, 28, 28, 28}},
    {"photo1024.png",
     {1193543, 552431, 156888, 63818, 19353, 5736},
     {3.22, 1.26, 0.47, 0.20, 0.13, 0.09},
     {152, 80, 28, 16, 10, 10}},
    {"noise1024.png",
     {1932653, 1653680, 1326854, 825946, 19750, 9772},
     {4.35, 5.33, 2.92, 1.91, 0.16, 0.12},
     {238, 213, 167, 110, 10, 10}},
};
const double kBounds[6] = {0, 0.5, 1, 2, 5, 10}; // gray steps

// Peak bytes per pixel of 4096 x 4096 noise at a bound of 0 with the mesher before its result
// was kept tile by tile (the "before" column of the noise rows).
const double kBeforeNoise8 = 33.32;
const double kBeforeNoise16 = 34.42;

// The largest distance in levels between the mesh and any node, and whether the mesh is a
// triangulation of the grid's rectangle: every triangle turned the same way, every edge shared
// by two triangles in opposite directions unless it lies on the image border, the areas adding
// up to the rectangle's and every node in a triangle. Plain arithmetic, no code shared with the
// mesher.
struct Check
{
    double maxError = 0;
    bool covered = false;
};

template <class Level> Check check(const std::vector<Level> &z, int W, int H, const AdaptiveMesh &m)
{
    Check c;
    std::vector<unsigned char> seen(std::size_t(W) * std::size_t(H), 0);
    double area = 0;
    // a corner is a node: its index in the grid names it
    auto node = [&](const MeshCorner &p) {
        return std::uint64_t(p.y) * std::uint64_t(W) + std::uint64_t(p.x);
    };
    std::vector<std::uint64_t> edges;
    edges.reserve(3 * m.triangleCount());
    bool turned = true;
    m.forEachTriangle([&](const MeshCorner(&corner)[3]) {
        double x[3], y[3], h[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = corner[k].x;
            y[k] = corner[k].y;
            h[k] = z[std::size_t(y[k]) * std::size_t(W) + std::size_t(x[k])];
        }
        const double d = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
        turned = turned && d < 0;
        area += std::fabs(d) / 2;
        for (std::size_t k = 0; k < 3; ++k)
            edges.push_back(node(corner[k]) << 32 | node(corner[(k + 1) % 3]));
        const int x0 = int(std::min({x[0], x[1], x[2]})), x1 = int(std::max({x[0], x[1], x[2]}));
        const int y0 = int(std::min({y[0], y[1], y[2]})), y1 = int(std::max({y[0], y[1], y[2]}));
        for (int yy = y0; yy <= y1; ++yy)
            for (int xx = x0; xx <= x1; ++xx) {
                const double l0 = ((x[1] - xx) * (y[2] - yy) - (y[1] - yy) * (x[2] - xx)) / d;
                const double l1 = ((x[2] - xx) * (y[0] - yy) - (y[2] - yy) * (x[0] - xx)) / d;
                const double l2 = 1 - l0 - l1;
                if (l0 < -1e-12 || l1 < -1e-12 || l2 < -1e-12)
                    continue;
                const std::size_t i = std::size_t(yy) * std::size_t(W) + std::size_t(xx);
                seen[i] = 1;
                c.maxError = std::max(c.maxError, std::fabs(l0 * h[0] + l1 * h[1] + l2 * h[2] - z[i]));
            }
        return true;
    });
    std::sort(edges.begin(), edges.end());
    bool shared = std::adjacent_find(edges.begin(), edges.end()) == edges.end();
    for (std::uint64_t e : edges) {
        const std::uint64_t back = e << 32 | e >> 32;
        if (std::binary_search(edges.begin(), edges.end(), back))
            continue;
        const std::uint64_t a = e >> 32, b = e & 0xFFFFFFFFu;
        const int ax = int(a % std::uint64_t(W)), ay = int(a / std::uint64_t(W));
        const int bx = int(b % std::uint64_t(W)), by = int(b / std::uint64_t(W));
        const bool border = (ax == bx && (ax == 0 || ax == W - 1)) || (ay == by && (ay == 0 || ay == H - 1));
        shared = shared && border;
    }
    c.covered = turned && shared && std::fabs(area - double(W - 1) * double(H - 1)) < 1e-6 &&
                std::find(seen.begin(), seen.end(), 0) == seen.end();
    return c;
}

// CPU seconds (user and system, all threads) of this process so far.
double cpuSeconds(const rusage &ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One case in this process; prints "triangles maxError(gray steps) ok".
int runCase(const std::string &path, double steps)
{
    const auto started = std::chrono::steady_clock::now();
    QImage img(QString::fromLocal8Bit(path.c_str()));
    if (img.isNull()) {
        std::fprintf(stderr, "%s: cannot read the image\n", path.c_str());
        return 1;
    }
    img = img.convertToFormat(QImage::Format_Grayscale8);
    const int W = img.width(), H = img.height();
    std::vector<std::uint8_t> z(std::size_t(W) * std::size_t(H));
    int lo = 255, hi = 0;
    for (int y = 0; y < H; ++y) {
        std::memcpy(z.data() + std::size_t(y) * std::size_t(W), img.constScanLine(y), std::size_t(W));
        for (int x = 0; x < W; ++x) {
            lo = std::min(lo, int(z[std::size_t(y) * std::size_t(W) + std::size_t(x)]));
            hi = std::max(hi, int(z[std::size_t(y) * std::size_t(W) + std::size_t(x)]));
        }
    }
    img = QImage();
    if (steps < 0) {
        // the baseline: the process with its libraries and the image loaded, no mesh
        std::printf("0 0 1 0\n");
        return 0;
    }
    HeightGrid g;
    g.width = W;
    g.height = H;
    g.levels8 = z.data();
    if (const char *tile = std::getenv("TILE"))
        g.tileSide = std::atoi(tile);
    // A gray step is one level, whatever the depth.
    const AdaptiveMesh m = buildAdaptiveMesh(g, steps);
    // CPU of the process up to here: load and meshing, as the reference was measured
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = cpuSeconds(ru);
    // and its peak memory, before the check adds its own tables
    const long peakKb = ru.ru_maxrss;
    // and the time on the clock: the tiles run on several cores
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Check c = check(z, W, H, m);
    const bool ok = c.covered && c.maxError <= steps + 1e-9;
    std::printf("%zu %.4f %d %.3f %ld %.3f\n", m.triangleCount(), c.maxError, ok ? 1 : 0, cpu, peakKb, wall);
    return ok ? 0 : 2;
}

// Noise, the content that keeps the most vertices: every node differs from its neighbours, so a
// bound of 0 keeps nearly every node and two triangles per pixel. Returns "triangles maxError ok
// cpu peakKb wall" as runCase does; with gridOnly only the grid is made and nothing printed (its
// peak, seen by the parent, is the floor of the memory column).
template <class Level> int runNoise(int side, bool gridOnly)
{
    const auto started = std::chrono::steady_clock::now();
    const int W = side, H = side;
    std::vector<Level> z(std::size_t(W) * std::size_t(H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned h = unsigned(x) * 374761393u + unsigned(y) * 668265263u;
            h = (h ^ (h >> 13)) * 1274126177u;
            z[std::size_t(y) * std::size_t(W) + std::size_t(x)] = Level(h ^ (h >> 16));
        }
    if (gridOnly)
        return 0;
    HeightGrid g;
    g.width = W;
    g.height = H;
    if constexpr (sizeof(Level) == 1)
        g.levels8 = z.data();
    else
        g.levels16 = z.data();
    const AdaptiveMesh m = buildAdaptiveMesh(g, 0);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double cpu = cpuSeconds(ru);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const Check c = check(z, W, H, m);
    const bool ok = c.covered && c.maxError <= 1e-9;
    std::printf("%zu %.4f %d %.3f %ld %.3f\n", m.triangleCount(), c.maxError, ok ? 1 : 0, cpu, ru.ru_maxrss,
                wall);
    return ok ? 0 : 2;
}

// A child's standard output (its one result line), resource use and exit status.
struct ChildResult
{
    std::string out;
    rusage ru{};
    int status = -1;
};

ChildResult runChild(const std::vector<std::string> &args)
{
    ChildResult r;
    int fd[2];
    if (pipe(fd) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fd[1]);
    char buf[256];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0)
        r.out.append(buf, std::size_t(n));
    close(fd[0]);
    wait4(pid, &r.status, 0, &r.ru);
    return r;
}

double peakMb(const rusage &ru)
{
    return double(ru.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--noise") == 0) {
        const int side = std::atoi(argv[2]);
        const bool gridOnly = std::strcmp(argv[4], "grid") == 0;
        return std::strcmp(argv[3], "16") == 0 ? runNoise<std::uint16_t>(side, gridOnly)
                                               : runNoise<std::uint8_t>(side, gridOnly);
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--case") == 0) {
        if (argc == 5 && std::strcmp(argv[4], "--one-core") == 0) {
            // the work alone, as the reference was measured: two hardware threads of one core
            // slow each other, which adds to the CPU seconds of a run on both
            cpu_set_t one;
            CPU_ZERO(&one);
            cpu_set_t mine;
            if (sched_getaffinity(0, sizeof mine, &mine) == 0)
                for (int c = 0; c < CPU_SETSIZE; ++c)
                    if (CPU_ISSET(c, &mine)) {
                        CPU_SET(c, &one);
                        break;
                    }
            sched_setaffinity(0, sizeof one, &one);
        }
        return runCase(argv[2], std::atof(argv[3]));
    }
    int first = 1;
    std::string delatin;
    if (argc > 2 && std::strcmp(argv[1], "--delatin") == 0) {
        delatin = argv[2];
        first = 3;
    }
    if (argc <= first) {
        std::fprintf(stderr, "usage: %s [--delatin RUN_MJS] IMAGE_DIR [IMAGE ... | noise]\n", argv[0]);
        return 1;
    }
    const std::string dir = argv[first];
    // Without delatin the table is the one printed before it was added.
    const char *checkFormat = delatin.empty() ? " %s" : " %-6s";
    std::printf("%-16s %6s %10s %10s %6s %7s %7s %6s %6s %7s %9s", "image", "bound", "triangles", "ref",
                "cpu_1", "ref_s", "cpu_all", "wall_s", "MB", "ref_MB", "max_err");
    std::printf(checkFormat, "check");
    if (!delatin.empty())
        std::printf(" %10s %6s %6s %s", "delatin", "dl_s", "dl_MB", "dl_check");
    std::printf("\n");
    bool allOk = true;
    for (const Reference &r : kReferences) {
        if (argc > first + 1) {
            bool wanted = false;
            for (int i = first + 1; i < argc; ++i)
                wanted = wanted || std::strcmp(argv[i], r.image) == 0;
            if (!wanted)
                continue;
        }
        const std::string path = dir + "/" + r.image;
        for (int b = -1; b < 6; ++b) {
            const std::string bound = std::to_string(b < 0 ? -1.0 : kBounds[b]);
            const ChildResult ours = runChild({"/proc/self/exe", "--case", path, bound});
            // the CPU seconds on one core (every tile in turn), the rest from the run on all
            const ChildResult oneCore =
                b < 0 ? ChildResult{} : runChild({"/proc/self/exe", "--case", path, bound, "--one-core"});
            long tris = 0;
            double err = 0, cpu = 0;
            int ok = 0;
            long peakKb = 0;
            double wall = 0;
            std::sscanf(ours.out.c_str(), "%ld %lf %d %lf %ld %lf", &tris, &err, &ok, &cpu, &peakKb, &wall);
            double allCoresCpu = cpu;
            if (b >= 0) {
                long t1 = 0, p1 = 0;
                double e1 = 0, w1 = 0;
                int ok1 = 0;
                std::sscanf(oneCore.out.c_str(), "%ld %lf %d %lf %ld %lf", &t1, &e1, &ok1, &cpu, &p1, &w1);
                ok = ok && ok1 == 1 && t1 == tris;
            }
            allOk = allOk && ok == 1;
            // delatin reports its own CPU and peak, taken before its check as ours are
            ChildResult theirs;
            long dlTris = 0;
            double dlErr = 0, dlCpu = 0, dlMb = 0;
            int dlOk = 0;
            bool dlRan = false;
            if (!delatin.empty()) {
                theirs = runChild({"node", delatin, path, bound});
                dlRan = std::sscanf(theirs.out.c_str(), "%ld %lf %d %lf %lf", &dlTris, &dlErr, &dlOk, &dlCpu,
                                    &dlMb) == 5;
            }
            if (b < 0) {
                std::printf("%-16s %6s %10s %10s %6s %7s %7s %6s %6.0f %7s", r.image, "load", "", "", "", "",
                            "", "", peakMb(ours.ru), "");
                if (delatin.empty())
                    std::printf("   (Qt, image loaded: the floor of the MB column)\n");
                else
                    std::printf(
                        " %9s %-6s %10s %6s %6.0f   (Qt / node, image loaded: the floor of the MB columns)\n",
                        "", "", "", "", dlMb);
                continue;
            }
            std::printf("%-16s %6g %10ld %10ld %6.2f %7.2f %7.2f %6.2f %6.0f %7.0f %9.4f", r.image,
                        kBounds[b], tris, r.triangles[b], cpu, r.cpu[b], allCoresCpu, wall,
                        double(peakKb) / 1024.0, r.peakMb[b], err);
            std::printf(checkFormat, ok ? "ok" : "FAILED");
            // delatin's failures are reported, not ours to fail the run on
            if (dlRan)
                std::printf(" %10ld %6.2f %6.0f %s", dlTris, dlCpu, dlMb, dlOk == 1 ? "ok" : "FAILED");
            else if (!delatin.empty())
                std::printf(" %10s %6s %6s %s", "", "", "", "error");
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    // Memory on the worst content: 4096 x 4096 noise at a bound of 0, the whole process's peak
    // per pixel, the grid of levels included. "before" is the same measured with the mesher that
    // kept a table of vertices and triangles of vertex indices (4-byte each).
    if (argc == first + 1 || std::any_of(argv + first + 1, argv + argc,
                                         [](const char *a) { return std::strcmp(a, "noise") == 0; })) {
        const int side = 4096;
        const double pixels = double(side) * double(side);
        std::printf("\nnoise %dx%d, bound 0 (the most vertices any content keeps): peak memory of the whole "
                    "process, the grid included\n",
                    side, side);
        std::printf("%-6s %10s %7s %6s %7s %6s %6s %8s %8s %s\n", "bits", "triangles", "cpu_all", "wall_s",
                    "grid_MB", "MB", "B/px", "before", "max_err", "check");
        struct Before
        {
            const char *bits;
            double bytesPerPixel;
        };
        const Before before[] = {{"8", kBeforeNoise8}, {"16", kBeforeNoise16}};
        for (const Before &b : before) {
            const std::string sideText = std::to_string(side);
            const ChildResult grid = runChild({"/proc/self/exe", "--noise", sideText, b.bits, "grid"});
            const ChildResult r = runChild({"/proc/self/exe", "--noise", sideText, b.bits, "mesh"});
            long tris = 0, peakKb = 0;
            double err = 0, cpu = 0, wall = 0;
            int ok = 0;
            std::sscanf(r.out.c_str(), "%ld %lf %d %lf %ld %lf", &tris, &err, &ok, &cpu, &peakKb, &wall);
            const double perPixel = double(peakKb) * 1024.0 / pixels;
            // the promise: at most 16 bytes per pixel, whatever the content
            ok = ok && perPixel <= 16.0;
            allOk = allOk && ok == 1;
            std::printf("%-6s %10ld %7.2f %6.2f %7.0f %6.0f %6.2f %8.2f %8.4f %s\n", b.bits, tris, cpu, wall,
                        peakMb(grid.ru), double(peakKb) / 1024.0, perPixel, b.bytesPerPixel, err,
                        ok ? "ok" : "FAILED");
            std::fflush(stdout);
        }
    }
    return allOk ? 0 : 1;
}
