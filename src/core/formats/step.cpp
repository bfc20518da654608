// SPDX-License-Identifier: GPL-3.0-or-later
#include "step.h"

#include "filename.h"
#include "igessurface.h"
#include "numbercache.h"
#include "reliefgrid.h"
#include "smoothlines.h"
#include "talvorinerror.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <numeric>

namespace Step {

char *real(char *out, double value, int)
{
    if (value == 0)
        value = 0; // no "-0"
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    const char *end = r.ptr;
    const char *begin = buf;
    const char *e = std::find(begin, end, 'e');
    const bool point = std::find(begin, e, '.') != e;
    out = std::copy(begin, e, out);
    if (!point)
        *out++ = '.';
    if (e != end) {
        *out++ = 'E';
        out = std::copy(e + 1, end, out);
    }
    return out;
}

std::string string(const QString &text)
{
    std::string s = "'";
    bool hex = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0xDC80 && u <= 0xDCFF) {
            // A byte of a file name that is not UTF-8 (filename.h): the byte itself, read as
            // ISO 8859-1 (Latin-1 names come out right).
            if (hex) {
                s += "\\X0\\";
                hex = false;
            }
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\X\\%02X", unsigned(u - 0xDC00));
            s += buf;
        } else if (u >= 0x20 && u <= 0x7E) {
            if (hex) {
                s += "\\X0\\";
                hex = false;
            }
            if (u == '\'' || u == '\\')
                s += char(u);
            s += char(u);
        } else {
            if (!hex) {
                s += "\\X2\\";
                hex = true;
            }
            char buf[8];
            std::snprintf(buf, sizeof buf, "%04X", unsigned(u));
            s += buf;
        }
    }
    if (hex)
        s += "\\X0\\";
    return s + "'";
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

} // namespace Step

namespace {

using Id = long long;

// Writes entities with increasing numbers into a stream.
class EntityWriter
{
public:
    EntityWriter(Output &out, Id first) : m_stream(out, 0), m_next(first) {}

    OutputStream &stream() { return m_stream; }
    Id next() const { return m_next; }

    // "#n=<text>;" on a line of its own; returns n.
    Id add(const std::string &text)
    {
        const Id id = m_next++;
        line("#" + std::to_string(id) + "=" + text + ";\n");
        return id;
    }
    // An entity with a number chosen in advance (the fixed head of the file).
    void addAt(Id id, const std::string &text) { line("#" + std::to_string(id) + "=" + text + ";\n"); }
    void line(const std::string &text) { m_stream.write(text); }
    void skipTo(Id id) { m_next = id; }

    std::string real(double v)
    {
        char buf[48];
        return std::string(buf, m_numbers.put(buf, v, 0));
    }
    std::string point(double x, double y, double z)
    {
        return "CARTESIAN_POINT('',(" + real(x) + "," + real(y) + "," + real(z) + "))";
    }
    NumberCache<Step::real> &numbers() { return m_numbers; }

private:
    OutputStream m_stream;
    Id m_next;
    NumberCache<Step::real> m_numbers;
};

std::string ref(Id id)
{
    return "#" + std::to_string(id);
}

std::string refs(const std::vector<Id> &ids)
{
    std::string s = "(";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ",";
        s += ref(ids[i]);
    }
    return s + ")";
}

// The knot vector of a degree-1 curve or surface direction through n points: knots 0 .. n - 1,
// the two ends twice (clamped).
std::string multiplicities(int n)
{
    std::string s = "(2";
    for (int i = 1; i < n - 1; ++i)
        s += ",1";
    return s + ",2)";
}

// The knots at the given pixel positions, ascending.
std::string knotsAt(const std::vector<int> &at)
{
    std::string s = "(";
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (i)
            s += ",";
        s += std::to_string(at[i]) + ".";
    }
    return s + ")";
}

// Knots 0 .. n - 1.
std::string knots(int n)
{
    std::vector<int> at(std::size_t(n), 0);
    std::iota(at.begin(), at.end(), 0);
    return knotsAt(at);
}

// The multiplicities of a cubic through n nodes that is once continuously differentiable: the
// ends four times (clamped), every inner node twice, so each node has a pole on either side.
std::string smoothMultiplicities(int n)
{
    std::string s = "(4";
    for (int i = 1; i < n - 1; ++i)
        s += ",2";
    return s + ",4)";
}

struct Edge
{
    Id id = 0;
    Id from = 0, to = 0; // vertices
};

struct Use
{
    const Edge *edge;
    bool forward;
};

// The fixed entities at the head of the data section.
constexpr Id kProductDefinitionShape = 9, kAxis = 12, kContext = 20, kLengthUnit = 16;
constexpr Id kFirstFree = 30;

template <class In> class StepFile
{
public:
    StepFile(const In &input, const ReliefOptions &o, Output &out, const StepHeader &header)
        : m_grid(input, o), m_o(o), m_w(out, kFirstFree), m_header(header)
    {
        m_W = m_grid.width();
        m_H = m_grid.height();
        m_smooth = o.stepSurface == StepSurface::Smooth || (o.stepSurface == StepSurface::Auto && o.solid);
        m_fitted = m_smooth && o.adaptive;
    }

    ReliefResult write(const RowProgress &progress)
    {
        ReliefResult result;
        head();
        if (m_smooth ? !smoothSurface(progress) : !exactSurface(progress)) {
            result.cancelled = true;
            return result;
        }
        if (m_fitted) {
            result.surfaceColumns = int(m_lines.columns.size());
            result.surfaceRows = int(m_lines.rows.size());
        }

        std::vector<Id> faces;
        if (m_o.solid)
            faces = solid();
        else
            faces.push_back(reliefFace(borderOnly()));

        Id item;
        if (m_o.solid) {
            const Id shell = m_w.add("CLOSED_SHELL(''," + refs(faces) + ")");
            item = m_w.add("MANIFOLD_SOLID_BREP('relief'," + ref(shell) + ")");
        } else {
            const Id shell = m_w.add("OPEN_SHELL(''," + refs(faces) + ")");
            item = m_w.add("SHELL_BASED_SURFACE_MODEL('relief',(" + ref(shell) + "))");
        }
        const Id rep = m_w.add(std::string(m_o.solid ? "ADVANCED_BREP_SHAPE_REPRESENTATION"
                                                     : "MANIFOLD_SURFACE_SHAPE_REPRESENTATION") +
                               "('relief',(" + ref(kAxis) + "," + ref(item) + ")," + ref(kContext) + ")");
        m_w.add("SHAPE_DEFINITION_REPRESENTATION(" + ref(kProductDefinitionShape) + "," + ref(rep) + ")");
        m_w.line("ENDSEC;\nEND-ISO-10303-21;\n");
        m_w.stream().flush();
        result.faces = int(faces.size());
        return result;
    }

private:
    // The degree-1 surface whose control points are the pixels' points. False when cancelled.
    bool exactSurface(const RowProgress &progress)
    {
        // The grid's points, row by row from the top: node (i, j) is point m_p0 + j * W + i.
        m_lines = SmoothSurface::allLines(m_W, m_H);
        m_p0 = m_w.next();
        std::vector<double> zs;
        auto &numbers = m_w.numbers();
        std::vector<char> xText;
        std::vector<std::size_t> xPos(std::size_t(m_W) + 1);
        // The X of every column as text once: each row repeats them.
        for (int i = 0; i < m_W; ++i) {
            char buf[48];
            char *end = Step::real(buf, m_grid.x(i));
            xPos[std::size_t(i)] = xText.size();
            xText.insert(xText.end(), buf, end);
        }
        xPos[std::size_t(m_W)] = xText.size();
        Id id = m_p0;
        OutputStream &s = m_w.stream();
        for (int j = 0; j < m_H; ++j) {
            m_grid.rowZ(j, zs);
            char yText[48];
            const std::size_t yLen = std::size_t(Step::real(yText, m_grid.y(j)) - yText);
            for (int i = 0; i < m_W; ++i) {
                char *p = s.reserve(200);
                *p++ = '#';
                p = std::to_chars(p, p + 24, id++).ptr;
                static const char open[] = "=CARTESIAN_POINT('',(";
                std::memcpy(p, open, sizeof open - 1);
                p += sizeof open - 1;
                const std::size_t xl = xPos[std::size_t(i) + 1] - xPos[std::size_t(i)];
                std::memcpy(p, xText.data() + xPos[std::size_t(i)], xl);
                p += xl;
                *p++ = ',';
                std::memcpy(p, yText, yLen);
                p += yLen;
                *p++ = ',';
                p = numbers.put(p, zs[std::size_t(i)], 0);
                std::memcpy(p, "));\n", 4);
                s.commit(p + 4);
            }
            if (j > 0 && progress && !progress(j, m_H - 1))
                return false;
        }
        m_w.skipTo(id);

        // The surface: rows across u, columns along v, so its normal points up (+Z).
        m_surface = m_w.next();
        m_w.skipTo(m_surface + 1);
        m_w.line("#" + std::to_string(m_surface) + "=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,(");
        poleReferences(m_H, m_W);
        m_w.line("),.UNSPECIFIED.,.F.,.F.,.F.,\n" + multiplicities(m_H) + ",\n" + multiplicities(m_W) +
                 ",\n" + knots(m_H) + ",\n" + knots(m_W) + ",.UNSPECIFIED.);\n");
        return true;
    }

    // The smooth surface (smoothlines.h): a bicubic B-spline, once continuously differentiable,
    // which CAD kernels cut and intersect where a surface bent at every pixel line fails. Its
    // nodes lie on every pixel column and row, or with the adaptive mesh on the fewest lines
    // that keep every pixel within the max. deviation; node (column i, row j) at parameters
    // (j, i). Inner knots are double, so every node has two poles in each direction, at a third of
    // the interval before and after it: 2 nr x 2 nc poles for nc columns and nr rows, pole
    // (J, I) the point m_p0 + J * 2 nc + I. X and Y of the poles are spaced so that they run
    // linearly with the parameters, exactly the pixels' X and Y at the nodes.
    //
    // The slopes across the image's border are zero, and every node's slopes are scaled down where
    // its poles would leave the range of the image's heights. So the whole surface lies within
    // that range (a B-spline lies within its poles), and its border curves never cross the rim or
    // floor level. Through every pixel its volume is exactly that of the bilinear patches (for a
    // Hermite cubic the slopes add to the integral only at the ends). False when cancelled.
    bool smoothSurface(const RowProgress &progress)
    {
        // the range of the heights
        std::vector<double> zs;
        m_lo = 1e300;
        m_hi = -1e300;
        for (int j = 0; j < m_H; ++j) {
            m_grid.rowZ(j, zs);
            for (double z : zs) {
                m_lo = std::min(m_lo, z);
                m_hi = std::max(m_hi, z);
            }
        }
        if (m_fitted) {
            // the lines first, asking for a cancel only
            const std::function<bool()> goOn = [&] { return !progress || progress(0, m_H - 1); };
            m_lines = SmoothSurface::fitLines(m_grid, m_o.maxDeviation, m_lo, m_hi, goOn);
            if (m_lines.cancelled)
                return false;
        } else {
            m_lines = SmoothSurface::allLines(m_W, m_H);
        }
        const std::vector<int> &cols = m_lines.columns, &rows = m_lines.rows;
        const int nc = int(cols.size()), nr = int(rows.size());
        const double sx = (m_grid.x(m_W - 1) - m_grid.x(0)) / (m_W - 1) / 3;
        const double sy = (m_grid.y(m_H - 1) - m_grid.y(0)) / (m_H - 1) / 3;
        // The X of every pole column as text once.
        std::vector<char> xText;
        std::vector<std::size_t> xPos(std::size_t(2 * nc) + 1);
        for (int c = 0; c < 2 * nc; ++c) {
            char buf[48];
            char *end = Step::real(buf, poleCoordinate(c, cols, sx, true));
            xPos[std::size_t(c)] = xText.size();
            xText.insert(xText.end(), buf, end);
        }
        xPos[std::size_t(2 * nc)] = xText.size();
        // the interval beside every pole column, in pixels: before the node for even ones
        std::vector<double> hx(std::size_t(2 * nc));
        for (int c = 0; c < 2 * nc; ++c)
            hx[std::size_t(c)] = interval(c, cols);

        m_p0 = m_w.next();
        Id id = m_p0;
        OutputStream &s = m_w.stream();
        auto &numbers = m_w.numbers();
        SmoothSurface::NodeWalk<ReliefGrid<In>> walk(m_grid, m_lines, m_lo, m_hi);
        SmoothSurface::NodeRow node;
        for (int b = 0; b < nr; ++b) {
            walk.next(node);
            for (int half = 0; half < 2; ++half) {
                const int J = 2 * b + half;
                const double sideY = half ? 1 : -1;
                const double hy = interval(J, rows);
                char yText[48];
                const std::size_t yLen =
                    std::size_t(Step::real(yText, poleCoordinate(J, rows, sy, false)) - yText);
                for (int c = 0; c < 2 * nc; ++c) {
                    const std::size_t k = std::size_t(c / 2);
                    const double sideX = c % 2 ? 1 : -1;
                    const double z =
                        node.z[k] + sideX * node.u[k] * hx[std::size_t(c)] / 3 + sideY * node.v[k] * hy / 3;
                    char *p = s.reserve(200);
                    *p++ = '#';
                    p = std::to_chars(p, p + 24, id++).ptr;
                    static const char open[] = "=CARTESIAN_POINT('',(";
                    std::memcpy(p, open, sizeof open - 1);
                    p += sizeof open - 1;
                    const std::size_t xl = xPos[std::size_t(c) + 1] - xPos[std::size_t(c)];
                    std::memcpy(p, xText.data() + xPos[std::size_t(c)], xl);
                    p += xl;
                    *p++ = ',';
                    std::memcpy(p, yText, yLen);
                    p += yLen;
                    *p++ = ',';
                    p = numbers.put(p, z, 0);
                    std::memcpy(p, "));\n", 4);
                    s.commit(p + 4);
                }
            }
            if (b > 0 && progress && !progress(rows[std::size_t(b)], m_H - 1))
                return false;
        }
        m_w.skipTo(id);

        m_surface = m_w.next();
        m_w.skipTo(m_surface + 1);
        m_w.line("#" + std::to_string(m_surface) + "=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,(");
        poleReferences(2 * nr, 2 * nc);
        m_w.line("),.UNSPECIFIED.,.F.,.F.,.F.,\n" + smoothMultiplicities(nr) + ",\n" +
                 smoothMultiplicities(nc) + ",\n" + knotsAt(rows) + ",\n" + knotsAt(cols) +
                 ",.UNSPECIFIED.);\n");
        return true;
    }

    // The pixels between the node of pole column or row c and its neighbour on the pole's side
    // (before the node for even c, after it for odd c); at the two ends the one interval there.
    static double interval(int c, const std::vector<int> &at)
    {
        const std::size_t node = std::size_t(c / 2), n = at.size();
        if (c % 2 == 0)
            return node == 0 ? at[1] - at[0] : at[node] - at[node - 1];
        return node + 1 == n ? at[node] - at[node - 1] : at[node + 1] - at[node];
    }

    // X (along) or Y (across) of pole column or row c of the lines `at`: the node's own
    // coordinate at the two ends, else a third of the interval before (even c) or after (odd c)
    // the node; `third` is a third of a pixel step.
    double poleCoordinate(int c, const std::vector<int> &at, double third, bool along) const
    {
        const int pixel = at[std::size_t(c / 2)];
        const double p = along ? m_grid.x(pixel) : m_grid.y(pixel);
        if (c == 0 || c == 2 * int(at.size()) - 1)
            return p;
        const double h = interval(c, at);
        return c % 2 ? p + third * h : p - third * h;
    }

    struct Node
    {
        int i, j;
    };
    struct Piece
    {
        int a, b;  // first and last index into the side's nodes
        bool flat; // the border lies at the rim level all along: relief meets rim
        Edge border;
        Edge rim; // lens pieces: the straight line at the rim level (or the floor)
    };
    struct Side
    {
        std::vector<Node> nodes;
        std::vector<Piece> pieces;
    };

    // The surface's poles, rows x columns of them, as references to the points written from
    // m_p0 on in the same order: a row in parentheses per line group, eight references a line.
    void poleReferences(int rows, int columns)
    {
        OutputStream &s = m_w.stream();
        Id id = m_p0;
        for (int j = 0; j < rows; ++j) {
            char *p = s.reserve(4);
            if (j)
                *p++ = ',';
            *p++ = '(';
            s.commit(p);
            for (int i = 0; i < columns; ++i) {
                p = s.reserve(32);
                if (i)
                    *p++ = ',';
                if (i % 8 == 0 && i)
                    *p++ = '\n';
                *p++ = '#';
                p = std::to_chars(p, p + 24, id++).ptr;
                s.commit(p);
            }
            p = s.reserve(4);
            *p++ = ')';
            *p++ = '\n';
            s.commit(p);
        }
    }

    void head()
    {
        const std::string name = Step::string(m_header.target);
        m_w.line("ISO-10303-21;\nHEADER;\n");
        m_w.line("FILE_DESCRIPTION((" +
                 Step::string(QStringLiteral("TALVORIN relief of ") + m_header.source) + "),'2;1');\n");
        m_w.line("FILE_NAME(" + name + ",'" + m_header.time +
                 "',('T. Marwen'),('Tovin Marwen Kiel talvorin.app'),'TALVORIN Release 1.3g',"
                 "'TALVORIN Release 1.3g','');\n");
        m_w.line("FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n");
        m_w.addAt(1, "APPLICATION_CONTEXT('core data for automotive mechanical design processes')");
        m_w.addAt(2, "APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#1)");
        m_w.addAt(3, "PRODUCT_CONTEXT('',#1,'mechanical')");
        m_w.addAt(4, "PRODUCT('relief','relief','',(#3))");
        m_w.addAt(5, "PRODUCT_RELATED_PRODUCT_CATEGORY('part',$,(#4))");
        m_w.addAt(6, "PRODUCT_DEFINITION_FORMATION('','',#4)");
        m_w.addAt(7, "PRODUCT_DEFINITION_CONTEXT('part definition',#1,'design')");
        m_w.addAt(8, "PRODUCT_DEFINITION('design','',#6,#7)");
        m_w.addAt(kProductDefinitionShape, "PRODUCT_DEFINITION_SHAPE('','',#8)");
        m_w.addAt(kAxis, "AXIS2_PLACEMENT_3D('',#13,#14,#15)");
        m_w.addAt(13, "CARTESIAN_POINT('',(0.,0.,0.))");
        m_w.addAt(14, "DIRECTION('',(0.,0.,1.))");
        m_w.addAt(15, "DIRECTION('',(1.,0.,0.))");
        if (m_header.inch) {
            m_w.addAt(kLengthUnit, "(CONVERSION_BASED_UNIT('INCH',#22)LENGTH_UNIT()NAMED_UNIT(#21))");
            m_w.addAt(21, "DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.)");
            m_w.addAt(22, "LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#23)");
            m_w.addAt(23, "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
        } else {
            m_w.addAt(kLengthUnit, "(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
        }
        m_w.addAt(17, "(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.))");
        m_w.addAt(18, "(NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT())");
        m_w.addAt(19, "UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-07),#16,'distance_accuracy_value',"
                      "'confusion accuracy')");
        m_w.addAt(kContext,
                  "(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#19))"
                  "GLOBAL_UNIT_ASSIGNED_CONTEXT((#16,#17,#18))REPRESENTATION_CONTEXT('relief','3D'))");
    }

    Id pointOf(const Node &n) const { return m_p0 + Id(n.j) * m_W + n.i; }
    // The point of a node of the border: in the exact surface its pole, in the smooth one a point
    // of its own (only the image's corners are poles there).
    Id nodePoint(const Node &n)
    {
        if (!m_smooth)
            return pointOf(n);
        const bool cornerI = n.i == 0 || n.i == m_W - 1, cornerJ = n.j == 0 || n.j == m_H - 1;
        if (cornerI && cornerJ)
            return pole(n.i == 0 ? 0 : 2 * int(m_lines.columns.size()) - 1,
                        n.j == 0 ? 0 : 2 * int(m_lines.rows.size()) - 1);
        const long long key = Id(n.j) * m_W + n.i;
        auto it = m_nodePoints.find(key);
        if (it != m_nodePoints.end())
            return it->second;
        const Id p = m_w.add(m_w.point(m_grid.x(n.i), m_grid.y(n.j), zOf(n)));
        m_nodePoints.emplace(key, p);
        return p;
    }
    // Pole (row J, column I) of the smooth surface.
    Id pole(int I, int J) const { return m_p0 + Id(J) * 2 * Id(m_lines.columns.size()) + I; }
    double zOf(const Node &n) const { return m_grid.z(n.i, n.j); }

    Id vertexOfPoint(Id point)
    {
        auto it = m_vertices.find(point);
        if (it != m_vertices.end())
            return it->second;
        const Id v = m_w.add("VERTEX_POINT(''," + ref(point) + ")");
        m_vertices.emplace(point, v);
        return v;
    }
    Id vertexOf(const Node &n) { return vertexOfPoint(pointOf(n)); }

    // A point of a wall's foot: the node itself where it lies at that level, else a point of
    // its own below or above it (only the image's corners need one).
    Id footPoint(const Node &n, double level)
    {
        if (zOf(n) == level)
            return nodePoint(n);
        const long long key = Id(n.j) * m_W + n.i;
        auto it = m_feet.find(key);
        if (it != m_feet.end())
            return it->second;
        const Id p = m_w.add(m_w.point(m_grid.x(n.i), m_grid.y(n.j), level));
        m_feet.emplace(key, p);
        return p;
    }

    // A degree-1 curve through points, as an edge from the first point's vertex to the last's.
    Edge edge(const std::vector<Id> &points)
    {
        const int n = int(points.size());
        const Id curve =
            m_w.add("B_SPLINE_CURVE_WITH_KNOTS('',1," + refs(points) + ",.POLYLINE_FORM.,.F.,.F.," +
                    multiplicities(n) + "," + knots(n) + ",.UNSPECIFIED.)");
        Edge e;
        e.from = vertexOfPoint(points.front());
        e.to = vertexOfPoint(points.back());
        e.id = m_w.add("EDGE_CURVE(''," + ref(e.from) + "," + ref(e.to) + "," + ref(curve) + ",.T.)");
        return e;
    }

    Id loop(const std::vector<Use> &uses)
    {
        std::vector<Id> oriented;
        for (const Use &u : uses)
            oriented.push_back(
                m_w.add("ORIENTED_EDGE('',*,*," + ref(u.edge->id) + "," + (u.forward ? ".T." : ".F.") + ")"));
        return m_w.add("EDGE_LOOP(''," + refs(oriented) + ")");
    }

    Id face(const std::vector<std::vector<Use>> &bounds, Id surface, bool sameSense)
    {
        std::vector<Id> ids;
        for (std::size_t k = 0; k < bounds.size(); ++k) {
            const Id l = loop(bounds[k]);
            ids.push_back(
                m_w.add(std::string(k == 0 ? "FACE_OUTER_BOUND" : "FACE_BOUND") + "(''," + ref(l) + ",.T.)"));
        }
        return m_w.add("ADVANCED_FACE(''," + refs(ids) + "," + ref(surface) + "," +
                       (sameSense ? ".T." : ".F.") + ")");
    }

    Id plane(double px, double py, double pz, double nx, double ny, double nz)
    {
        const Id origin = m_w.add(m_w.point(px, py, pz));
        const Id axis =
            m_w.add("DIRECTION('',(" + m_w.real(nx) + "," + m_w.real(ny) + "," + m_w.real(nz) + "))");
        // any direction in the plane
        const bool vertical = nz == 0;
        const Id ref0 = m_w.add(vertical ? "DIRECTION('',(0.,0.,1.))" : "DIRECTION('',(1.,0.,0.))");
        const Id place =
            m_w.add("AXIS2_PLACEMENT_3D(''," + ref(origin) + "," + ref(axis) + "," + ref(ref0) + ")");
        return m_w.add("PLANE(''," + ref(place) + ")");
    }

    // The four sides of the image through the surface's nodes on them, counter-clockwise seen
    // from above: bottom row left to right, right column upwards, top row right to left, left
    // column downwards.
    std::vector<Side> sides() const
    {
        const std::vector<int> &cols = m_lines.columns, &rows = m_lines.rows;
        std::vector<Side> s(4);
        for (auto i = cols.begin(); i != cols.end(); ++i)
            s[0].nodes.push_back({*i, m_H - 1});
        for (auto j = rows.rbegin(); j != rows.rend(); ++j)
            s[1].nodes.push_back({m_W - 1, *j});
        for (auto i = cols.rbegin(); i != cols.rend(); ++i)
            s[2].nodes.push_back({*i, 0});
        for (auto j = rows.begin(); j != rows.end(); ++j)
            s[3].nodes.push_back({0, *j});
        return s;
    }

    std::vector<Id> points(const Side &s, int a, int b) const
    {
        std::vector<Id> p;
        for (int k = a; k <= b; ++k)
            p.push_back(pointOf(s.nodes[std::size_t(k)]));
        return p;
    }

    // The relief's border from node a to node b of a side, as an edge: in the exact surface the
    // polyline through the nodes, in the smooth one that stretch of the surface's boundary curve,
    // a cubic through the nodes whose inner poles are the surface's boundary poles.
    Edge border(const Side &s, int a, int b)
    {
        if (!m_smooth)
            return edge(points(s, a, b));
        // Side nodes step from one chosen column (fixed row) or row (fixed column) to the next.
        const std::vector<int> &cols = m_lines.columns, &rows = m_lines.rows;
        auto indexOf = [](const std::vector<int> &at, int pixel) {
            return int(std::lower_bound(at.begin(), at.end(), pixel) - at.begin());
        };
        auto boundaryIndex = [](int pixel, int n) { return pixel == 0 ? 0 : 2 * n - 1; };
        auto poleOf = [&](const Node &at, const Node &towards) {
            if (at.j == towards.j) {
                const int I = 2 * indexOf(cols, at.i) + (towards.i > at.i ? 1 : 0);
                return pole(I, boundaryIndex(at.j, int(rows.size())));
            }
            const int J = 2 * indexOf(rows, at.j) + (towards.j > at.j ? 1 : 0);
            return pole(boundaryIndex(at.i, int(cols.size())), J);
        };
        std::vector<Id> p{nodePoint(s.nodes[std::size_t(a)])};
        for (int k = a; k < b; ++k) {
            const Node &from = s.nodes[std::size_t(k)], &to = s.nodes[std::size_t(k) + 1];
            p.push_back(poleOf(from, to));
            p.push_back(poleOf(to, from));
        }
        p.push_back(nodePoint(s.nodes[std::size_t(b)]));
        // knots at the pixels' distances from the first node, as along the surface
        std::vector<int> at;
        const Node &first = s.nodes[std::size_t(a)];
        for (int k = a; k <= b; ++k) {
            const Node &n = s.nodes[std::size_t(k)];
            at.push_back(std::abs(n.i - first.i) + std::abs(n.j - first.j));
        }
        const Id curve = m_w.add("B_SPLINE_CURVE_WITH_KNOTS('',3," + refs(p) + ",.UNSPECIFIED.,.F.,.F.," +
                                 smoothMultiplicities(b - a + 1) + "," + knotsAt(at) + ",.UNSPECIFIED.)");
        Edge e;
        e.from = vertexOfPoint(p.front());
        e.to = vertexOfPoint(p.back());
        e.id = m_w.add("EDGE_CURVE(''," + ref(e.from) + "," + ref(e.to) + "," + ref(curve) + ",.T.)");
        return e;
    }

    Id reliefFace(const std::vector<Side> &s)
    {
        std::vector<Use> outer;
        for (const Side &side : s)
            for (const Piece &p : side.pieces)
                outer.push_back({&p.border, true});
        return face({outer}, m_surface, true);
    }

    // The surface alone: one edge along each side.
    const std::vector<Side> &borderOnly()
    {
        m_sides = sides();
        for (Side &side : m_sides) {
            Piece p{0, int(side.nodes.size()) - 1, false, {}, {}};
            p.border = border(side, p.a, p.b);
            side.pieces.push_back(p);
        }
        return m_sides;
    }

    std::vector<Id> solid()
    {
        const SolidFrame &f = m_grid.frame();
        const bool rim = f.R > 0;
        // The level the walls reach from the border: the rim's, or without a rim the floor's.
        const double level = rim ? f.Zr : f.Zb;
        m_sides = sides();
        // Pieces of each side: stretches where the border lies at the rim level (flat), and
        // stretches between (lenses) that need a wall; a lens ends wherever the border touches
        // the level. The border never crosses it: the rim lies at the top (sunk) or the bottom
        // (embossed) of the depth range.
        for (Side &side : m_sides) {
            const int n = int(side.nodes.size());
            auto at = [&](int k) { return zOf(side.nodes[std::size_t(k)]) == level; };
            int a = 0;
            for (int k = 1; k < n; ++k) {
                const bool flat = at(k - 1) && at(k);
                const bool end = k == n - 1 || flat != (at(k) && at(k + 1)) || (!flat && at(k));
                if (end) {
                    side.pieces.push_back({a, k, flat, {}, {}});
                    a = k;
                }
            }
        }
        // Vertical edges at the image's corners whose border point leaves the level.
        std::map<Id, Edge> corners;
        for (Side &side : m_sides) {
            for (Piece &p : side.pieces) {
                p.border = border(side, p.a, p.b);
                if (!p.flat) {
                    const Node &na = side.nodes[std::size_t(p.a)], &nb = side.nodes[std::size_t(p.b)];
                    p.rim = edge({footPoint(na, level), footPoint(nb, level)});
                    for (const Node *c : {&na, &nb})
                        if (zOf(*c) != level && !corners.count(nodePoint(*c)))
                            corners.emplace(nodePoint(*c), edge({nodePoint(*c), footPoint(*c, level)}));
                }
            }
        }

        std::vector<Id> faces, walls;
        faces.push_back(reliefFace(m_sides));

        // Walls, one per lens, in the plane of its side. Outward normals of the sides' planes:
        // -Y, +X, +Y, -X. A wall faces outwards where the relief stands above the level and
        // inwards where it lies below.
        const double nx[4] = {0, 1, 0, -1}, ny[4] = {-1, 0, 1, 0};
        const double px[4] = {0, f.B, 0, 0}, py[4] = {0, 0, f.Hr, 0};
        Id planes[4] = {0, 0, 0, 0};
        for (int s = 0; s < 4; ++s) {
            Side &side = m_sides[std::size_t(s)];
            for (Piece &p : side.pieces) {
                if (p.flat)
                    continue;
                if (!planes[s])
                    planes[s] = plane(px[s], py[s], 0, nx[s], ny[s], 0);
                const Node &na = side.nodes[std::size_t(p.a)], &nb = side.nodes[std::size_t(p.b)];
                // the border backwards, down (or up) at the start, the foot forwards, back at the end
                std::vector<Use> l{{&p.border, false}};
                if (zOf(na) != level)
                    l.push_back({&corners.at(nodePoint(na)), true});
                l.push_back({&p.rim, true});
                if (zOf(nb) != level)
                    l.push_back({&corners.at(nodePoint(nb)), false});
                const bool above = zOf(side.nodes[std::size_t(zOf(na) != level ? p.a : p.a + 1)]) > level;
                walls.push_back(face({l}, planes[s], above));
            }
        }

        // The loop around the relief at the level, seen from above clockwise: the pieces
        // backwards, each at the level (flat ones are the border itself).
        std::vector<Use> around;
        for (int s = 3; s >= 0; --s) {
            const Side &side = m_sides[std::size_t(s)];
            for (auto it = side.pieces.rbegin(); it != side.pieces.rend(); ++it)
                around.push_back({it->flat ? &it->border : &it->rim, false});
        }

        if (!rim) {
            faces.push_back(face({around}, plane(0, 0, f.Zb, 0, 0, -1), true));
            faces.insert(faces.end(), walls.begin(), walls.end());
            return faces;
        }

        // The block: corners counter-clockwise seen from above, at the rim and at the floor.
        const double R = f.R, xs[4] = {-R, f.B + R, f.B + R, -R}, ys[4] = {-R, -R, f.Hr + R, f.Hr + R};
        Id top[4], bottom[4];
        for (int q = 0; q < 4; ++q) {
            top[q] = m_w.add(m_w.point(xs[q], ys[q], f.Zr));
            bottom[q] = m_w.add(m_w.point(xs[q], ys[q], f.Zb));
        }
        Edge topEdge[4], bottomEdge[4], down[4];
        for (int q = 0; q < 4; ++q) {
            topEdge[q] = edge({top[q], top[(q + 1) % 4]});
            bottomEdge[q] = edge({bottom[q], bottom[(q + 1) % 4]});
            down[q] = edge({top[q], bottom[q]});
        }
        faces.push_back(face(
            {{{&topEdge[0], true}, {&topEdge[1], true}, {&topEdge[2], true}, {&topEdge[3], true}}, around},
            plane(0, 0, f.Zr, 0, 0, 1), true));
        // Outer walls: outward normals -Y, +X, +Y, -X.
        for (int q = 0; q < 4; ++q) {
            const int r = (q + 1) % 4;
            const Id pl = plane(xs[q], ys[q], f.Zb, nx[q], ny[q], 0);
            faces.push_back(
                face({{{&topEdge[q], false}, {&down[q], true}, {&bottomEdge[q], true}, {&down[r], false}}},
                     pl, true));
        }
        faces.push_back(face({{{&bottomEdge[3], false},
                               {&bottomEdge[2], false},
                               {&bottomEdge[1], false},
                               {&bottomEdge[0], false}}},
                             plane(0, 0, f.Zb, 0, 0, -1), true));
        faces.insert(faces.end(), walls.begin(), walls.end());
        return faces;
    }

    ReliefGrid<In> m_grid;
    const ReliefOptions &m_o;
    EntityWriter m_w;
    const StepHeader &m_header;
    int m_W = 0, m_H = 0;
    bool m_smooth = false;
    bool m_fitted = false;        // smooth, on the fewest lines within the max. deviation
    SmoothSurface::Lines m_lines; // the surface's nodes lie on these pixel columns and rows
    double m_lo = 0, m_hi = 0;    // the range of the heights (smooth surface)
    Id m_p0 = 0, m_surface = 0;
    std::map<long long, Id> m_nodePoints;
    std::map<Id, Id> m_vertices;
    std::map<long long, Id> m_feet;
    std::vector<Side> m_sides;
};

template <class In>
ReliefResult writeAny(const In &input, const ReliefOptions &options, Output &out, const StepHeader &header,
                      const RowProgress &progress)
{
    const std::string target = FileName::text(header.target);
    if (input.image.width() < 2 || input.image.height() < 2)
        throw TalvorinError("Cannot save \"" + target +
                            "\" as STEP: the image must be at least 2 pixels wide and high.");
    {
        const ReliefGrid<In> grid(input, options);
        if (grid.hasHoles())
            throw TalvorinError(surfaceHolesMessage(target, "STEP"));
    }
    StepFile<In> file(input, options, out, header);
    return file.write(progress);
}

} // namespace

ReliefResult writeStep(const ReliefInput &input, const ReliefOptions &options, Output &out,
                       const StepHeader &header, const RowProgress &progress)
{
    return writeAny(input, options, out, header, progress);
}

ReliefResult writeStep(const ReliefInput16 &input, const ReliefOptions &options, Output &out,
                       const StepHeader &header, const RowProgress &progress)
{
    return writeAny(input, options, out, header, progress);
}
