// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a CAD program does with our STEP solid before and while it cuts it, with OpenCASCADE:
// the Boolean operations' own check of an argument, and a drill hole (a vertical cylinder cut
// out of the solid) whose volume can be told in advance. Shared by the tests and the bench.

#include <BOPAlgo_ArgumentAnalyzer.hxx>
#include <BOPAlgo_CheckResult.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <ctime>
#include <string>

namespace OcctCheck {

/// The faults BOPAlgo_ArgumentAnalyzer finds in a shape as an argument of a Boolean operation,
/// every check on (type, self-intersection, small edges, face rebuilding, tangency, vertex and
/// edge merging, continuity below C1, curves on surfaces): one line per fault, empty when clean.
inline std::string argumentFaults(const TopoDS_Shape &shape)
{
    BOPAlgo_ArgumentAnalyzer a;
    a.SetShape1(shape);
    a.OperationType() = BOPAlgo_UNKNOWN; // the solid alone
    a.ArgumentTypeMode() = Standard_True;
    a.SelfInterMode() = Standard_True;
    a.SmallEdgeMode() = Standard_True;
    a.RebuildFaceMode() = Standard_True;
    a.TangentMode() = Standard_True;
    a.MergeVertexMode() = Standard_True;
    a.MergeEdgeMode() = Standard_True;
    a.ContinuityMode() = Standard_True;
    a.CurveOnSurfaceMode() = Standard_True;
    a.StopOnFirstFaulty() = Standard_False;
    a.Perform();
    if (!a.HasFaulty())
        return {};
    static const char *const names[] = {"CheckUnknown",          "BadType",
                                        "SelfIntersect",         "TooSmallEdge",
                                        "NonRecoverableFace",    "IncompatibilityOfVertex",
                                        "IncompatibilityOfEdge", "IncompatibilityOfFace",
                                        "OperationAborted",      "GeomAbs_C0",
                                        "InvalidCurveOnSurface", "NotValid"};
    std::string text;
    for (const BOPAlgo_CheckResult &r : a.GetCheckResult()) {
        const int s = int(r.GetCheckStatus());
        text += s >= 0 && s < int(std::size(names)) ? names[s] : "status " + std::to_string(s);
        text += "\n";
    }
    return text.empty() ? std::string("faulty\n") : text;
}

/// The volume, integrated span by span of the B-splines (Gauss-Kronrod), so a surface of many
/// polynomial pieces is integrated as exactly as a plane.
inline double volumeOf(const TopoDS_Shape &s)
{
    GProp_GProps props;
    BRepGProp::VolumePropertiesGK(s, props, 1e-9, Standard_False, Standard_True);
    return props.Mass();
}

/// The relief's surface: the B-spline face of the solid with the most poles.
inline Handle(Geom_BSplineSurface) reliefSurfaceOf(const TopoDS_Shape &s)
{
    Handle(Geom_BSplineSurface) best;
    for (TopExp_Explorer e(s, TopAbs_FACE); e.More(); e.Next()) {
        Handle(Geom_BSplineSurface) b =
            Handle(Geom_BSplineSurface)::DownCast(BRep_Tool::Surface(TopoDS::Face(e.Current())));
        if (!b.IsNull() &&
            (best.IsNull() || b->NbUPoles() * b->NbVPoles() > best->NbUPoles() * best->NbVPoles()))
            best = b;
    }
    return best;
}

/// The relief's height at (x, y): both writers' surfaces run X linearly along v and Y along u.
class ReliefHeight
{
public:
    explicit ReliefHeight(const Handle(Geom_BSplineSurface) & s) : m_s(s)
    {
        s->Bounds(m_u0, m_u1, m_v0, m_v1);
        m_x0 = s->Value(m_u0, m_v0).X();
        m_x1 = s->Value(m_u0, m_v1).X();
        m_y0 = s->Value(m_u0, m_v0).Y();
        m_y1 = s->Value(m_u1, m_v0).Y();
    }
    double operator()(double x, double y) const
    {
        const double u = m_u0 + (y - m_y0) / (m_y1 - m_y0) * (m_u1 - m_u0);
        const double v = m_v0 + (x - m_x0) / (m_x1 - m_x0) * (m_v1 - m_v0);
        return m_s->Value(u, v).Z();
    }
    double xMin() const { return std::min(m_x0, m_x1); }
    double xMax() const { return std::max(m_x0, m_x1); }
    double yMin() const { return std::min(m_y0, m_y1); }
    double yMax() const { return std::max(m_y0, m_y1); }

private:
    Handle(Geom_BSplineSurface) m_s;
    double m_u0 = 0, m_u1 = 0, m_v0 = 0, m_v1 = 0, m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
};

struct Cut
{
    bool done = false;        ///< the operation ran without an error
    bool valid = false;       ///< BRepCheck_Analyzer finds the result valid
    bool axisOutside = false; ///< the axis point half way up the material is outside the result
    double before = 0, after = 0;
    double expectedDrop = 0; ///< the material inside the cylinder, integrated over its disk
    double cutSeconds = 0;   ///< CPU time of the Boolean operation alone (for the bench)
};

/// Cuts a vertical cylinder of radius r at (x, y), reaching from below the floor to above
/// everything, out of a solid whose floor is its lowest point and whose top over the disk is
/// the relief surface. `volume`: the solid's volume (volumeOf) when known, else 0.
inline Cut cutCylinder(const TopoDS_Shape &solid, const ReliefHeight &height, double x, double y, double r,
                       double volume = 0)
{
    Cut c;
    Bnd_Box box;
    BRepBndLib::AddOptimal(solid, box, Standard_False, Standard_False);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    const double floor = z0; // within the faces' tolerance, 1e-7
    const TopoDS_Shape tool =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z0 - 1), gp_Dir(0, 0, 1)), r, z1 - z0 + 2).Shape();
    const std::clock_t start = std::clock();
    BRepAlgoAPI_Cut cut(solid, tool);
    c.cutSeconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    c.done = cut.IsDone() && !cut.HasErrors();
    if (!c.done)
        return c;
    const TopoDS_Shape result = cut.Shape();
    c.valid = BRepCheck_Analyzer(result).IsValid();
    c.before = volume > 0 ? volume : volumeOf(solid);
    c.after = volumeOf(result);
    // Midpoint rule in polar rings over the disk.
    const int rings = 48, sectors = 96;
    for (int a = 0; a < rings; ++a) {
        const double rho = r * (a + 0.5) / rings;
        const double ring = M_PI * r * r * (double((a + 1) * (a + 1)) - double(a * a)) / (rings * rings);
        for (int b = 0; b < sectors; ++b) {
            const double phi = 2 * M_PI * (b + 0.5) / sectors;
            c.expectedDrop +=
                (height(x + rho * std::cos(phi), y + rho * std::sin(phi)) - floor) * ring / sectors;
        }
    }
    BRepClass3d_SolidClassifier inside(result, gp_Pnt(x, y, (floor + height(x, y)) / 2), 1e-7);
    c.axisOutside = inside.State() == TopAbs_OUT;
    return c;
}

} // namespace OcctCheck
