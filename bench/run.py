#!/usr/bin/env python3
"""Benchmarks of the converter end to end: CPU time, wall time, peak memory and output size per
target, beside dd writing the same number of bytes (with fdatasync) to the same disk.

Usage: bench/run.py BUILD_DIR      (make bench builds and calls this)
Set BENCH_DIR to put the images and outputs elsewhere (default bench/out)."""
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

build = sys.argv[1] if len(sys.argv) > 1 else 'build-bench'
here = os.path.dirname(os.path.abspath(__file__))
work = os.environ.get('BENCH_DIR', os.path.join(here, 'out'))
os.makedirs(work, exist_ok=True)
cli = os.path.join(build, 'src', 'cli', 'talvorin-cli')


def measured(cmd):
    """Runs cmd alone in a child and returns (cpu seconds, wall seconds, peak RSS in MB)."""
    pid = os.fork()
    if pid == 0:
        with open(os.devnull, 'w') as null:
            os.dup2(null.fileno(), 1)
        os.execv(cmd[0], cmd)
    t0 = time.monotonic()
    _, status, ru = os.wait4(pid, 0)
    wall = time.monotonic() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f'failed: {" ".join(cmd)}')
    return ru.ru_utime + ru.ru_stime, wall, ru.ru_maxrss / 1024


def dd_seconds(nbytes):
    target = os.path.join(work, 'dd.tmp')
    count = (nbytes + (1 << 20) - 1) >> 20
    _, wall, _ = measured(['/bin/dd', 'if=/dev/zero', f'of={target}', 'bs=1M', f'count={count}',
                           'conv=fdatasync', 'status=none'])
    os.remove(target)
    return wall


for n in (256, 1024, 2048):
    img = os.path.join(work, f'img{n}.bmp')
    if not os.path.exists(img):
        subprocess.check_call([os.path.join(build, 'bench', 'makeimage'), str(n), img])

targets = [
    ('STL 2048x2048', 'img2048.bmp', 'o.stl', []),
    ('STL 2048x2048 optimised', 'img2048.bmp', 'o.stl', ['--optimise']),
    ('IGES 1024x1024', 'img1024.bmp', 'o.igs', []),
    ('IGES 1024x1024 optimised', 'img1024.bmp', 'o.igs', ['--optimise']),
    # The watertight solid for slicers in its three forms (ASCII needs 9 digits to keep 2048
    # columns apart).
    ('STL bin 2048x2048 solid', 'img2048.bmp', 'o.stl', ['--solid', '--binary']),
    ('3MF 2048x2048 solid', 'img2048.bmp', 'o.3mf', ['--solid']),
    ('STL ASCII 2048x2048 solid', 'img2048.bmp', 'o.stl', ['--solid', '--decimals', '9']),
    # Lithophanes at a printed layer's bound, the desktop peer's defaults (frame 3 mm, 0.8 to
    # 4 mm, binary STL), flat and bent.
    *[(f'lithophane {shape} 2048x2048', 'img2048.bmp', 'o.stl',
       ['--lithophane', '--shape', shape, '--width', '150', '--frame', '3', '--max-thickness', '4',
        '--max-error', '0.05', '--binary']) for shape in ('flat', 'arc', 'cylinder')],
    ('IGES surface 2048x2048', 'img2048.bmp', 'o.igs', ['--format', 'iges-surface']),
    ('STEP solid 2048x2048', 'img2048.bmp', 'o.step', ['--solid']),
]
cpu_of = {}
print(f'{"target":30} {"cpu_s":>7} {"wall_s":>7} {"peak_MB":>8} {"size_MB":>8} {"dd_wall_s":>9}')
for name, img, out, extra in targets:
    out = os.path.join(work, out)
    cpu, wall, rss = measured([cli, os.path.join(work, img), '-o', out] + extra)
    cpu_of[name] = cpu
    size = os.path.getsize(out)
    os.remove(out)
    dd = dd_seconds(size)
    print(f'{name:30} {cpu:7.2f} {wall:7.2f} {rss:8.1f} {size / 2**20:8.1f} {dd:9.2f}', flush=True)

print(f'3MF / binary STL CPU time (2048x2048 solid): '
      f'{cpu_of["3MF 2048x2048 solid"] / cpu_of["STL bin 2048x2048 solid"]:.2f} '
      f'(memory bound there: {64 + 4 * 2048 * 2048 / 2**20:.0f} MB)')

# OpenCASCADE (a CAD kernel) reading the same 256 x 256 relief as our three CAD files: load and
# transfer into shapes, CPU time and peak memory, and how many times faster than the per-face
# IGES file the others are.
occtload = os.path.join(build, 'bench', 'occtload')
if os.path.exists(occtload):
    print(f'\n{"OpenCASCADE reads 256x256":30} {"cpu_s":>7} {"wall_s":>7} {"peak_MB":>8} {"size_MB":>8} {"x_faster":>9}')
    base = None
    for name, out, extra in [('IGES per face', 'r.igs', []),
                             ('IGES one surface', 'r.igs', ['--format', 'iges-surface']),
                             ('STEP solid', 'r.step', ['--solid'])]:
        out = os.path.join(work, out)
        measured([cli, os.path.join(work, 'img256.bmp'), '-o', out] + extra)
        cpu, wall, rss = measured([occtload, out])
        size = os.path.getsize(out)
        os.remove(out)
        base = base or cpu
        print(f'{name:30} {cpu:7.2f} {wall:7.2f} {rss:8.1f} {size / 2**20:8.1f} {base / cpu:9.1f}', flush=True)

# The STEP solid for cutting in CAD at 2048 x 2048: the smooth surface on the fewest pixel lines
# within --max-error. Writing it, OpenCASCADE reading it, and one cylinder cut at the middle
# (occtcut's own figure: the Boolean operation alone).
occtcut = os.path.join(build, 'bench', 'occtcut')
if os.path.exists(occtload) and os.path.exists(occtcut):
    print(f'\n{"cuttable STEP 2048x2048":30} {"write_s":>7} {"read_s":>7} {"read_MB":>8} {"size_MB":>8} {"cut_s":>9}')
    shared = os.path.join(here, '..', '..', 'shared', 'bench-images', 'terrain2048.png')
    images = [('img2048.bmp', os.path.join(work, 'img2048.bmp'))]
    if os.path.exists(shared):
        images.append(('terrain2048.png', shared))
    for label, img in images:
        for bound in ('0.1', '0.05'):
            out = os.path.join(work, 'cut.step')
            write, _, _ = measured([cli, img, '-o', out, '--solid', '--max-error', bound])
            read, _, rss = measured([occtload, out])
            text = subprocess.run([occtcut, out, '1', 'centre'], capture_output=True, text=True).stdout
            cut = re.search(r'cut at [^:]*: ([0-9.]+) CPU-s', text)
            size = os.path.getsize(out)
            os.remove(out)
            print(f'{label + " " + bound + " mm":30} {write:7.2f} {read:7.2f} {rss:8.1f} {size / 2**20:8.1f} '
                  f'{float(cut.group(1)) if cut else float("nan"):9.2f}', flush=True)

# The fast writer's bytes against a plain formatting of every number.
subprocess.check_call([os.path.join(build, 'bench', 'plaincheck'), os.path.join(work, 'img1024.bmp'),
                       os.path.join(work, 'check.stl')])


def bmp_to_png(bmp, png):
    """Our benchmark BMPs (24-bit, bottom-up, gray) as an 8-bit gray PNG for OpenSCAD."""
    with open(bmp, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    w, h = struct.unpack_from('<ii', data, 18)
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h):
        row = data[offset + (h - 1 - y) * stride: offset + (h - 1 - y) * stride + 3 * w: 3]
        rows.append(b'\0' + row)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    with open(png, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 0, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(b''.join(rows))) + chunk(b'IEND', b''))


if shutil.which('openscad'):
    png = os.path.join(work, 'img1024.png')
    bmp_to_png(os.path.join(work, 'img1024.bmp'), png)
    scad = os.path.join(work, 'surface.scad')
    with open(scad, 'w') as f:
        f.write('surface(file = "img1024.png", center = true);\n')
    out = os.path.join(work, 'surface.stl')
    cpu, wall, rss = measured([shutil.which('openscad'), '-o', out, scad])
    size = os.path.getsize(out)
    os.remove(out)
    print(f'{"OpenSCAD surface() 1024x1024":30} {cpu:7.2f} {wall:7.2f} {rss:8.1f} {size / 2**20:8.1f} {"":>9}')
else:
    print('(OpenSCAD not installed: apt-get install openscad, then make bench again, for its surface() figure)')


# The adaptive mesher on the shared benchmark images, six bounds each, beside the reference
# figures; each mesh is checked independently (bound and cover) by the benchmark itself. Once
# `make bench-delatin` has installed the delatin mesher's packages, its figures join the table.
images = os.environ.get('BENCH_IMAGES', os.path.join(here, '..', '..', 'shared', 'bench-images'))
adaptive = os.path.join(build, 'bench', 'adaptivebench')
delatin = []
if os.path.isdir(os.path.join(here, 'delatin', 'node_modules', 'delatin')) and shutil.which('node'):
    delatin = ['--delatin', os.path.join(here, 'delatin', 'run.mjs')]
if os.path.isdir(images):
    print(flush=True)
    rc = subprocess.call(['nice', adaptive] + delatin + [images])
    if rc != 0:
        raise SystemExit('adaptivebench: a mesh failed its check, or noise took more than 16 bytes a pixel')
else:
    print(f'(no benchmark images at {images}: set BENCH_IMAGES for the adaptive mesh table)')
