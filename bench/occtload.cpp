// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an IGES or STEP file with OpenCASCADE as a CAD program would (load, then transfer every
// root into shapes) and prints the faces it made; run.py measures its time and memory.
//
// Usage: occtload FILE      (.igs/.iges as IGES, everything else as STEP)

#include <IGESControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <TopExp_Explorer.hxx>

#include <cstdio>
#include <cstring>
#include <string>

template <class Reader> int readAll(Reader &reader, const char *path)
{
    if (reader.ReadFile(path) != IFSelect_RetDone) {
        std::fprintf(stderr, "occtload: cannot read %s\n", path);
        return 1;
    }
    reader.TransferRoots();
    int faces = 0;
    for (TopExp_Explorer e(reader.OneShape(), TopAbs_FACE); e.More(); e.Next())
        ++faces;
    std::printf("%d faces\n", faces);
    return faces > 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: occtload FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "igs" || ext == "iges") {
        IGESControl_Reader reader;
        return readAll(reader, argv[1]);
    }
    STEPControl_Reader reader;
    return readAll(reader, argv[1]);
}
