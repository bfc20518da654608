// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "raster.h"
#include "relief.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

/// A gray image from rows of gray levels, top row first.
inline Bild grauBild(std::initializer_list<std::initializer_list<int>> rows)
{
    const int h = int(rows.size());
    const int w = h ? int(rows.begin()->size()) : 0;
    Bild b(w, h);
    int y = 0;
    for (const auto &row : rows) {
        int x = 0;
        for (int g : row)
            b.setPixel(x++, y, Grau2Color(std::uint8_t(g)));
        ++y;
    }
    return b;
}

/// Keeps every face it receives.
class SammelSink : public FaceSink
{
public:
    void add(const TReal3DFace &face) override { faces.push_back(face); }
    std::vector<TReal3DFace> faces;
};

/// Runs a strict format checker from the shared tools folder on a file; returns its exit code,
/// or -1 when the checker (or python3) is not available here.
inline int runChecker(const std::string &checker, const std::string &file, const std::string &args = {})
{
#ifdef CHECKER_DIR
    const std::string script = std::string(CHECKER_DIR) + "/" + checker;
    if (FILE *f = std::fopen(script.c_str(), "r"))
        std::fclose(f);
    else
        return -1;
    const std::string cmd = "python3 '" + script + "' '" + file + "' " + args + " > /dev/null";
    const int rc = std::system(cmd.c_str());
    return rc == -1 ? -1 : WEXITSTATUS(rc);
#else
    (void)checker;
    (void)file;
    (void)args;
    return -1;
#endif
}
