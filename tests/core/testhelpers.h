// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pipeline.h"
#include "raster.h"

#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

/// The working image's colour of red, green and blue (red in the low byte).
constexpr TColor rgb(unsigned r, unsigned g, unsigned b)
{
    return r | (g << 8) | (b << 16);
}

/// A gray image from rows of gray levels, top row first.
inline Bild grayImage(std::initializer_list<std::initializer_list<int>> rows)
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
class CollectingSink : public FaceSink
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

/// The triangles form one surface turned the same way throughout: no triangle has two equal
/// corners, every directed edge occurs once, and its reverse once too, unless `mayBeOpen`
/// (the surface's border) lets it go alone. Without `mayBeOpen` the surface must be closed.
/// Vertices are compared by their key (an index, exact doubles, or the text of a file).
template <class Key>
std::string pairedEdges(const std::vector<std::array<Key, 3>> &tris,
                        const std::function<bool(const Key &, const Key &)> &mayBeOpen = {})
{
    std::map<std::pair<Key, Key>, int> edges;
    for (const auto &t : tris) {
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
            return "degenerate triangle";
        for (std::size_t i = 0; i < 3; ++i)
            ++edges[{t[i], t[(i + 1) % 3]}];
    }
    for (const auto &[e, n] : edges) {
        if (n != 1)
            return "directed edge used " + std::to_string(n) + " times";
        const auto r = edges.find({e.second, e.first});
        if (r == edges.end() && mayBeOpen && mayBeOpen(e.first, e.second))
            continue;
        if (r == edges.end() || r->second != 1)
            return "edge without its opposite";
    }
    return {};
}
