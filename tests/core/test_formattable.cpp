// SPDX-License-Identifier: GPL-3.0-or-later
// The table of formats: everything the converter, the save dialog and the status line take
// from it, for every row.
#include "formattable.h"

#include <gtest/gtest.h>

namespace {

// Holds the table of formats to what its lookups return: by enumeration value, command-line name,
// save-dialog index and file name, followed by the status texts built from a save's result and the
// renaming of a target for another format. The tests are independent of each other. The order of
// this list has to match the table's rows because the first test compares the two by position, so
// a new format needs its entry here at the same place.
const FileFormat kAll[] = {FileFormat::IGES,    FileFormat::STL,         FileFormat::StlBinary,
                           FileFormat::ThreeMf, FileFormat::IgesSurface, FileFormat::Step};

} // namespace

TEST(FormatTable, OneCompleteRowPerFormatInTheEnumerationsOrder)
{
    // ASSERT stops the test on a length mismatch, since the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(fileFormats().size(), std::size(kAll));
    for (std::size_t i = 0; i < std::size(kAll); ++i) {
        const FormatInfo &f = fileFormats()[i];
        SCOPED_TRACE(f.cliName);
        EXPECT_EQ(f.format, kAll[i]);
        // Comparing addresses demands that formatInfo return a reference to the table's own row;
        // an equal copy would fail.
        EXPECT_EQ(&formatInfo(kAll[i]), &f);
        EXPECT_FALSE(f.extensions.empty());
        // A mesh format has a mesh writer, a surface format both surface writers, never both.
        EXPECT_EQ(f.meshWriter != nullptr, f.kind == FormatKind::Mesh);
        EXPECT_EQ(f.surface8 != nullptr, f.kind == FormatKind::Surface);
        EXPECT_EQ(f.surface16 != nullptr, f.kind == FormatKind::Surface);
    }
    // A number that no row has must end in an exception, not in some default row.
    EXPECT_THROW(formatInfo(FileFormat(99)), std::invalid_argument);
}

TEST(FormatTable, NamesExtensionsAndDialog)
{
    struct Case
    {
        FileFormat format;
        const char *cli;
        const char *extension;
        // Counted from 1, by position in the dialog's filter list. The rows skip 3 because "All
        // (*.*)" stands there, which is why binary STL has 4.
        int dialogIndex;
        // Empty where the format has no binary form. Binary STL names itself, so asking for the
        // binary form a second time changes nothing.
        std::optional<FileFormat> binary;
    };
    const Case cases[] = {
        {FileFormat::IGES, "igs", ".igs", 1, std::nullopt},
        {FileFormat::STL, "stl", ".stl", 2, FileFormat::StlBinary},
        {FileFormat::StlBinary, "stlb", ".stl", 4, FileFormat::StlBinary},
        {FileFormat::ThreeMf, "3mf", ".3mf", 5, std::nullopt},
        {FileFormat::IgesSurface, "iges-surface", ".igs", 6, std::nullopt},
        {FileFormat::Step, "step", ".step", 7, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cli);
        const FormatInfo &f = formatInfo(c.format);
        EXPECT_EQ(formatFromCliName(QString::fromLatin1(c.cli)), c.format);
        // The lookup ignores case: "STL" finds the same format as "stl".
        EXPECT_EQ(formatFromCliName(QString::fromLatin1(c.cli).toUpper()), c.format);
        EXPECT_EQ(f.extension(), QLatin1String(c.extension));
        EXPECT_EQ(formatFromDialogIndex(c.dialogIndex), c.format);
        EXPECT_EQ(f.binaryForm, c.binary);
    }
    // Second spellings are accepted as input, while cliNameList below offers just igs and step. An
    // unknown name gives an empty optional, so the caller can tell it from a real format.
    EXPECT_EQ(formatFromCliName(QStringLiteral("iges")), FileFormat::IGES);
    EXPECT_EQ(formatFromCliName(QStringLiteral("stp")), FileFormat::Step);
    EXPECT_EQ(formatFromCliName(QStringLiteral("obj")), std::nullopt);
    EXPECT_EQ(cliNameList(), QStringLiteral("igs, stl, stlb, 3mf, iges-surface or step"));
    // The order of these strings is part of the behaviour: the dialog indexes above are positions
    // in this list, so moving a filter without its index would save a choice in another format.
    EXPECT_EQ(dialogFilters(),
              (QStringList{QStringLiteral("IGES (*.igs *.iges)"), QStringLiteral("STL (*.stl)"),
                           QStringLiteral("All (*.*)"), QStringLiteral("STL binary (*.stl)"),
                           QStringLiteral("3MF (*.3mf)"), QStringLiteral("IGES surface (*.igs)"),
                           QStringLiteral("STEP (*.step *.stp)")}));
    // "All (*.*)" and anything outside the list save as the design's IGES.
    for (int index : {3, 0, 8})
        EXPECT_EQ(formatFromDialogIndex(index), FileFormat::IGES) << index;
}

TEST(FormatTable, FormatFromFileName)
{
    struct Case
    {
        const char *name;
        FileFormat expected;
    };
    // StlBinary is passed as the fallback while .stl itself yields STL, so the result shows
    // whether the extension was recognised. Only the last path component counts:
    // "folder.stl/relief" has no extension and takes the fallback, as does the unknown .png.
    const Case cases[] = {
        {"out/relief.stl", FileFormat::STL},
        {"RELIEF.STL", FileFormat::STL},
        {"relief.igs", FileFormat::IGES},
        {"relief.IGES", FileFormat::IGES},
        {"relief.3mf", FileFormat::ThreeMf},
        {"relief.step", FileFormat::Step},
        {"relief.Stp", FileFormat::Step},
        {"relief.png", FileFormat::StlBinary},
        {"folder.stl/relief", FileFormat::StlBinary},
        {"relief", FileFormat::StlBinary},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatFromFileName(QString::fromLatin1(c.name), FileFormat::StlBinary), c.expected)
            << c.name;
}

TEST(FormatTable, StatusTexts)
{
    // With 200 squares in the full grid, 120 faces give 1 - 120 / 200 = 40.0 %. The adaptive rows
    // compare the 236 triangles with two per square, 400, which gives 1 - 236 / 400 = 41.0 %.
    ReliefResult r;
    r.faces = 120;
    r.triangles = 236;
    ReliefOptions plain;
    ReliefOptions optimised;
    optimised.optimise = true;
    ReliefOptions adaptive;
    adaptive.adaptive = true;
    struct Case
    {
        FileFormat format;
        // A reference, so the three option objects above must outlive the array; they do, as
        // locals of the same test.
        const ReliefOptions &options;
        const char *expected;
    };
    const Case cases[] = {
        {FileFormat::IGES, plain, "IGES File o saved with 120 surfaces"},
        {FileFormat::IGES, optimised,
         "IGES File o saved with 120 surfaces of 200 not opt. surfaces = 40.0 % reduction"},
        {FileFormat::STL, plain, "STL File o saved with 236 surfaces"},
        {FileFormat::StlBinary, optimised,
         "STL binary File o saved with 236 surfaces of 200 not opt. surfaces = 40.0 % reduction"},
        {FileFormat::ThreeMf, plain, "3MF File o saved with 236 triangles"},
        {FileFormat::IgesSurface, optimised,
         "IGES File o saved with 120 surfaces, the relief as one surface (Optimisation not used: one surface "
         "has "
         "nothing to merge)"},
        {FileFormat::Step, plain, "STEP File o saved with 120 faces, the relief as one surface"},
        {FileFormat::STL, adaptive,
         "STL File o saved with 236 triangles of 400 for the full grid = 41.0 % reduction"},
        {FileFormat::IGES, adaptive,
         "IGES File o saved with 236 triangles of 400 for the full grid = 41.0 % reduction"},
        // The exact surfaces take every pixel: no adaptive text for them, but a note that the
        // adaptive mesh was not used, as for Optimisation (it used to go unmentioned).
        {FileFormat::Step, adaptive,
         "STEP File o saved with 120 faces, the relief as one surface (Adaptive mesh not used: one surface "
         "goes through every pixel's point)"},
        {FileFormat::IgesSurface, adaptive,
         "IGES File o saved with 120 surfaces, the relief as one surface (Adaptive mesh not used: one "
         "surface goes through every pixel's point)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statusTextAfterSave(c.format, QStringLiteral("o"), r, c.options, 200),
                  QLatin1String(c.expected));
    // The smooth STEP surface fitted to the max. deviation says on how many lines its nodes lie.
    ReliefResult fitted = r;
    // Format and options are those of the Step row above that reads "not used". Setting the column
    // and row counts marks the surface as fitted and brings the other note.
    fitted.faces = 9;
    fitted.surfaceColumns = 31;
    fitted.surfaceRows = 12;
    EXPECT_EQ(
        statusTextAfterSave(FileFormat::Step, QStringLiteral("o"), fitted, adaptive, 200),
        QStringLiteral("STEP File o saved with 9 faces, the relief as one surface (Adaptive mesh: its nodes "
                       "on 31 columns x 12 rows of pixels, every pixel within the max. deviation)"));
    // One surface alone is counted in the singular.
    ReliefResult one;
    one.faces = 1;
    EXPECT_EQ(statusTextAfterSave(FileFormat::Step, QStringLiteral("o"), one, plain, 200),
              QStringLiteral("STEP File o saved with 1 face, the relief as one surface"));
    // The noun follows the format as well as the number: STEP counts faces, IGES surface counts
    // surfaces.
    EXPECT_EQ(statusTextAfterSave(FileFormat::IgesSurface, QStringLiteral("o"), one, plain, 200),
              QStringLiteral("IGES File o saved with 1 surface, the relief as one surface"));
    // A small image whose cube outnumbers its squares: no negative reduction ("-900.0 %"), the
    // full grid's count instead; as many as the grid is no reduction, 0.0 %.
    ReliefResult many;
    // With Optimisation the 10 faces are set against the grid's squares, with the adaptive mesh
    // the 28 triangles against twice the squares. One square therefore gives the 1 and the 2
    // below, and grids of 10 and 14 squares give an exact tie.
    many.faces = 10;
    many.triangles = 28;
    EXPECT_EQ(statusTextAfterSave(FileFormat::IGES, QStringLiteral("o"), many, optimised, 1),
              QStringLiteral("IGES File o saved with 10 surfaces (the full grid has 1)"));
    EXPECT_EQ(statusTextAfterSave(FileFormat::STL, QStringLiteral("o"), many, adaptive, 1),
              QStringLiteral("STL File o saved with 28 triangles (the full grid has 2)"));
    EXPECT_EQ(statusTextAfterSave(FileFormat::IGES, QStringLiteral("o"), many, optimised, 10),
              QStringLiteral("IGES File o saved with 10 surfaces of 10 not opt. surfaces = 0.0 % reduction"));
    EXPECT_EQ(statusTextAfterSave(FileFormat::ThreeMf, QStringLiteral("o"), many, adaptive, 14),
              QStringLiteral("3MF File o saved with 28 triangles of 28 for the full grid = 0.0 % reduction"));
    // A "%2" in the path stays text.
    EXPECT_EQ(saveStatusText(FileFormat::IGES, QStringLiteral("a%2b"), 7, false, 0),
              QStringLiteral("IGES File a%2b saved with 7 surfaces"));
}

TEST(FormatTable, FileNameForFormat)
{
    struct Case
    {
        const char *name;
        FileFormat format;
        const char *expected;
    };
    // The extension is exchanged only if it belongs to some format and not already to the wanted
    // one, compared without regard to case: .STP stays for STEP, while .STL becomes .step. The
    // exchange writes the format's main extension, so .stp turned into IGES gives .igs and not
    // .iges. An unknown ending such as .v2 is treated as part of the name and kept.
    const Case cases[] = {
        {"/out/mismatch.igs", FileFormat::STL, "/out/mismatch.stl"},
        {"/out/model.stl", FileFormat::ThreeMf, "/out/model.3mf"},
        {"/out/model.STL", FileFormat::Step, "/out/model.step"},
        {"/out/model.stp", FileFormat::IGES, "/out/model.igs"},
        {"/out/relief.iges", FileFormat::IgesSurface, "/out/relief.iges"}, // its own
        {"/out/relief.stl", FileFormat::StlBinary, "/out/relief.stl"},
        {"/out/relief.STP", FileFormat::Step, "/out/relief.STP"},
        {"/out/relief.v2", FileFormat::STL, "/out/relief.v2"}, // no format's extension
        {"/out/relief", FileFormat::STL, "/out/relief"},
        {"/out.stl/relief", FileFormat::IGES, "/out.stl/relief"}, // a folder's dot
        {"/out/.stl", FileFormat::IGES, "/out/.stl"},             // a hidden name, no extension
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileNameForFormat(QString::fromLatin1(c.name), c.format), QLatin1String(c.expected))
            << c.name;
}
