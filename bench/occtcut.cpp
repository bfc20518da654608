// SPDX-License-Identifier: GPL-3.0-or-later
// Drills a STEP solid with OpenCASCADE as a CAD program would: reads it, runs the Boolean
// operations' argument check, then cuts a vertical cylinder out of it at each point of a 3 x 3
// grid over the relief (at a tenth, half and nine tenths of its width and height) and says
// whether each hole came out right. CPU seconds of each step go to standard output.
//
// Usage: occtcut FILE.step [RADIUS [centre|nocheck]]  (radius in the file's unit, default 1;
//        "nocheck": skip the argument check, whose self-intersection test takes minutes on a
//        large surface bent at every pixel line; "centre": that, and cut at the middle only)

#include "occtcheck.h"

#include <STEPControl_Reader.hxx>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double cpu()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: occtcut FILE.step [RADIUS [centre|nocheck]]\n");
        return 2;
    }
    const double r = argc >= 3 ? std::atof(argv[2]) : 1.0;
    const bool centreOnly = argc == 4 && std::strcmp(argv[3], "centre") == 0;
    const bool check = argc < 4 || (!centreOnly && std::strcmp(argv[3], "nocheck") != 0);
    double t = cpu();
    STEPControl_Reader reader;
    if (reader.ReadFile(argv[1]) != IFSelect_RetDone) {
        std::fprintf(stderr, "occtcut: cannot read %s\n", argv[1]);
        return 1;
    }
    reader.TransferRoots();
    const TopoDS_Shape solid = reader.OneShape();
    std::printf("read %.2f CPU-s\n", cpu() - t);

    t = cpu();
    const bool valid = BRepCheck_Analyzer(solid).IsValid();
    const double volume = OcctCheck::volumeOf(solid);
    std::printf("valid %d, volume %.6f (%.2f CPU-s)\n", int(valid), volume, cpu() - t);

    std::string faults;
    if (check) {
        t = cpu();
        faults = OcctCheck::argumentFaults(solid);
        std::printf("argument check %.2f CPU-s: %s\n", cpu() - t, faults.empty() ? "clean" : "");
        std::fputs(faults.c_str(), stdout);
    }

    const Handle(Geom_BSplineSurface) s = OcctCheck::reliefSurfaceOf(solid);
    if (s.IsNull()) {
        std::fprintf(stderr, "occtcut: no B-spline relief in %s\n", argv[1]);
        return 1;
    }
    const OcctCheck::ReliefHeight height(s);
    int good = 0;
    const std::vector<double> fractions =
        centreOnly ? std::vector<double>{0.5} : std::vector<double>{0.1, 0.5, 0.9};
    for (double fy : fractions)
        for (double fx : fractions) {
            const double x = height.xMin() + fx * (height.xMax() - height.xMin());
            const double y = height.yMin() + fy * (height.yMax() - height.yMin());
            t = cpu();
            const OcctCheck::Cut c = OcctCheck::cutCylinder(solid, height, x, y, r, volume);
            const double drop = c.before - c.after;
            const double off = c.expectedDrop > 0 ? (drop - c.expectedDrop) / c.expectedDrop : 0;
            const bool ok = c.done && c.valid && c.axisOutside && std::abs(off) <= 0.005;
            good += ok;
            std::printf("cut at %g,%g: %.2f CPU-s (with checks %.2f), done %d valid %d hole %d, drop %.5f "
                        "expected %.5f "
                        "(%+.3f %%) %s\n",
                        x, y, c.cutSeconds, cpu() - t, int(c.done), int(c.valid), int(c.axisOutside), drop,
                        c.expectedDrop, 100 * off, ok ? "ok" : "WRONG");
        }
    const int cuts = int(fractions.size() * fractions.size());
    std::printf("%d of %d cuts right\n", good, cuts);
    return good == cuts && faults.empty() ? 0 : 1;
}
