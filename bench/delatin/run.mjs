// One case of the delatin heightmap mesher (a third-party JavaScript mesher, run beside ours for
// comparison): meshes an 8-bit gray PNG so that no pixel lies more than BOUND gray steps from
// the mesh, checks that independently and prints
//     triangles maxError(gray steps) ok(1/0) cpuSeconds peakMB
// CPU seconds (user + system of the whole process) and peak resident memory are taken after
// load and meshing, before the check, as adaptivebench does for our mesher.
//
// Usage: node run.mjs IMAGE BOUND_IN_GRAY_STEPS   (a negative bound loads the image only: the
// baseline of the process with the image in memory, no mesh; see the tolerance below for
// DELATIN_TOLERANCE)

import { readFileSync } from 'node:fs';
import Delatin from 'delatin';
import pngjs from 'pngjs';

const [imagePath, boundText] = process.argv.slice(2);
const bound = Number(boundText);
if (!imagePath || boundText === undefined || !Number.isFinite(bound)) {
    console.error('usage: node run.mjs IMAGE BOUND_IN_GRAY_STEPS');
    process.exit(1);
}

// The heights as raw levels 0..255, so that delatin's error unit is one gray step. The shared
// benchmark images are 8-bit gray; anything else would need the gray conversion our loader
// does, which this comparison does not repeat, so it is refused rather than guessed.
let png;
try {
    png = pngjs.PNG.sync.read(readFileSync(imagePath));
} catch (e) {
    console.error(`${imagePath}: cannot read the image (${e.message})`);
    process.exit(1);
}
if (png.colorType !== 0 || png.depth !== 8) {
    console.error(`${imagePath}: not an 8-bit gray PNG (colour type ${png.colorType}, ` +
                  `depth ${png.depth}); the comparison only takes gray images`);
    process.exit(1);
}
const W = png.width, H = png.height;
const z = new Uint8Array(W * H);
for (let i = 0; i < W * H; ++i)
    z[i] = png.data[4 * i]; // decoded as RGBA with R = G = B = the gray level
png = null;

function cpuSeconds() {
    const u = process.cpuUsage();
    return (u.user + u.system) / 1e6;
}
function peakMb() {
    return process.resourceUsage().maxRSS / 1024; // maxRSS is in kilobytes
}

if (bound < 0) {
    console.log(`0 0 1 ${cpuSeconds().toFixed(3)} ${peakMb().toFixed(1)}`);
    process.exit(0);
}

// delatin refines while its largest error is strictly above the given one, so it stops at
// error <= maxError, our bound's meaning. Its errors are computed in floating point, though: a
// pixel exactly on a triangle's plane may come out 1e-14 off and, at bound 0, would be inserted
// as a vertex for nothing. True errors are multiples of 1/(twice a triangle's area), at least
// 1e-7 apart from any bound that is a multiple of a half step, so this tolerance changes no
// true comparison while absorbing the rounding. At bounds 0.5 and 1 many pixels lie exactly at
// the bound, so without it delatin refines a rounding-dependent share of them further.
// DELATIN_TOLERANCE=0 runs delatin exactly as published, for comparison.
const kTolerance = 1e-9;
const runTolerance = process.env.DELATIN_TOLERANCE !== undefined ? Number(process.env.DELATIN_TOLERANCE) : kTolerance;
const tin = new Delatin(z, W, H);
tin.run(bound + runTolerance);
const cpu = cpuSeconds();
const peak = peakMb();

// The independent check: every pixel's distance to the triangle it lies in (barycentric
// interpolation in plain doubles), and whether the mesh is a triangulation of the grid's
// rectangle: every triangle turned the same way, every edge shared by two triangles in opposite
// directions unless it lies on the image border, the areas adding up to the rectangle's and
// every pixel in a triangle.
const coords = tin.coords, tris = tin.triangles;
const vertexCount = coords.length / 2;
const seen = new Uint8Array(W * H);
const edges = new Float64Array(tris.length); // from * vertexCount + to, exact below 2^53
let area = 0, maxError = 0, wellFormed = true, sign = 0;
for (let t = 0; t + 2 < tris.length; t += 3) {
    for (let k = 0; k < 3; ++k)
        edges[t + k] = tris[t + k] * vertexCount + tris[t + (k + 1) % 3];
    const x = [0, 0, 0], y = [0, 0, 0], h = [0, 0, 0];
    for (let k = 0; k < 3; ++k) {
        const v = tris[t + k];
        x[k] = coords[2 * v];
        y[k] = coords[2 * v + 1];
        if (!Number.isInteger(x[k]) || !Number.isInteger(y[k]) || x[k] < 0 || y[k] < 0 || x[k] >= W || y[k] >= H) {
            wellFormed = false;
            continue;
        }
        h[k] = z[y[k] * W + x[k]];
    }
    const d = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    area += Math.abs(d) / 2;
    if (sign === 0)
        sign = Math.sign(d);
    if (d === 0 || Math.sign(d) !== sign) {
        wellFormed = false;
        continue;
    }
    const x0 = Math.min(x[0], x[1], x[2]), x1 = Math.max(x[0], x[1], x[2]);
    const y0 = Math.min(y[0], y[1], y[2]), y1 = Math.max(y[0], y[1], y[2]);
    for (let yy = y0; yy <= y1; ++yy) {
        for (let xx = x0; xx <= x1; ++xx) {
            const l0 = ((x[1] - xx) * (y[2] - yy) - (y[1] - yy) * (x[2] - xx)) / d;
            const l1 = ((x[2] - xx) * (y[0] - yy) - (y[2] - yy) * (x[0] - xx)) / d;
            const l2 = 1 - l0 - l1;
            if (l0 < -1e-12 || l1 < -1e-12 || l2 < -1e-12)
                continue;
            const i = yy * W + xx;
            seen[i] = 1;
            maxError = Math.max(maxError, Math.abs(l0 * h[0] + l1 * h[1] + l2 * h[2] - z[i]));
        }
    }
}
edges.sort();
function hasEdge(e) {
    let lo = 0, hi = edges.length;
    while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (edges[mid] < e)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < edges.length && edges[lo] === e;
}
for (let i = 0; i < edges.length && wellFormed; ++i) {
    if (i > 0 && edges[i] === edges[i - 1]) {
        wellFormed = false; // the same edge twice in one direction: overlapping triangles
        break;
    }
    const a = Math.floor(edges[i] / vertexCount), b = edges[i] - a * vertexCount;
    if (hasEdge(b * vertexCount + a))
        continue;
    const ax = coords[2 * a], ay = coords[2 * a + 1], bx = coords[2 * b], by = coords[2 * b + 1];
    wellFormed = (ax === bx && (ax === 0 || ax === W - 1)) || (ay === by && (ay === 0 || ay === H - 1));
}
const covered = Math.abs(area - (W - 1) * (H - 1)) < 1e-6 && seen.indexOf(0) < 0;
const ok = wellFormed && covered && maxError <= bound + kTolerance;
console.log(`${tris.length / 3} ${maxError.toFixed(4)} ${ok ? 1 : 0} ${cpu.toFixed(3)} ${peak.toFixed(1)}`);
process.exit(ok ? 0 : 2);
