// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegreader.h"

#include "imagereader.h"
#include "loadoptions.h"

#include <QFile>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

/// A whole-image coefficient array of a progressive or multi-scan file (libjpeg's "virtual
/// block array"), which we keep instead of libjpeg's memory manager: fresh pages from the
/// system, which are zero already (libjpeg clears its arrays a row at a time with memset), in
/// huge pages where the system has them (one page fault per 2 MB instead of per 4 KB). At the
/// size limit a CMYK file's arrays take 800 MB; clearing them and faulting them in page by page
/// took half of its load time. And the rows the output has passed are given back at once, so
/// that the working image fills the memory they leave instead of coming on top of it: the peak
/// is the arrays' or the image's, not both (docs/robustness.md).
struct CoefficientArray
{
    JDIMENSION blocksPerRow = 0, rows = 0, maxAccess = 0;
    void *memory = nullptr;
    std::size_t bytes = 0;
    std::size_t released = 0;          // bytes from the start already given back
    JBLOCKARRAY rowPointers = nullptr; // malloc'ed, as the record itself: libjpeg's pools are
    CoefficientArray *next = nullptr;  // freed by jpeg_finish_decompress, before we are done
};

/// Everything one JPEG decode needs, in one block so that the libjpeg callbacks find it
/// through client_data. Trivially destructible: it is reached from the setjmp frame.
struct JpegDecoder
{
    jpeg_decompress_struct info;
    jpeg_error_mgr errorManager;
    jpeg_source_mgr source;
    std::jmp_buf jump;
    QFile *file;
    Bild *target;
    const LoadCancel *cancelled;
    jpeg_progress_mgr progress;
    CoefficientArray *arrays;             // ours (see CoefficientArray), freed by freeCoefficientArrays
    bool outputStarted;                   // all input read: coefficients are only read from now on
    void (*libjpegRealize)(j_common_ptr); // libjpeg's realize_virt_arrays, for its other arrays
    int scansChecked;                     // the last scan whose header jpegProgress has looked at
    long long blocksToDecode;             // the 8 x 8 blocks of all scans so far, counted once per scan
    // Per component and coefficient: 0 before any scan brought it, else 1 + the number of low
    // bits still missing (the Al of the scan that brought it last).
    unsigned char coefficientState[MAX_COMPONENTS][DCTSIZE2];
    enum {
        NoError,
        EndsEarly,
        TooLarge,
        UnknownColourSpace,
        NoMemory,
        Libjpeg,
        TooManyScans,
        BrokenProgression,
        TooMuchWork,
        Cancelled
    } failure;
    char message[JMSG_LENGTH_MAX];
    JOCTET buffer[64 * 1024];
};

JpegDecoder &decoderOf(j_common_ptr info)
{
    return *static_cast<JpegDecoder *>(info->client_data);
}

// The three methods of libjpeg's memory manager that handle block arrays, replaced (the
// manager's methods are pointers in jpeg_memory_mgr for that). Coefficient arrays are the only
// block arrays a decompression asks for; libjpeg's own realize_virt_arrays still makes any
// sample arrays.
jvirt_barray_ptr requestCoefficients(j_common_ptr info, int pool, boolean, JDIMENSION blocksPerRow,
                                     JDIMENSION rows, JDIMENSION maxAccess)
{
    if (pool != JPOOL_IMAGE)
        ERREXIT1(info, JERR_BAD_POOL_ID, pool);
    auto *a = static_cast<CoefficientArray *>(std::malloc(sizeof(CoefficientArray)));
    if (!a)
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 10);
    *a = CoefficientArray{blocksPerRow, rows, maxAccess, nullptr, 0, 0, nullptr, decoderOf(info).arrays};
    decoderOf(info).arrays = a;
    return reinterpret_cast<jvirt_barray_ptr>(a);
}

void realizeArrays(j_common_ptr info)
{
    JpegDecoder &d = decoderOf(info);
    (*d.libjpegRealize)(info);
    for (CoefficientArray *a = d.arrays; a; a = a->next) {
        if (a->memory)
            continue;
        const std::size_t rowBytes = std::size_t(a->blocksPerRow) * sizeof(JBLOCK);
        a->bytes = std::max<std::size_t>(rowBytes * a->rows, 1);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        void *memory = ::mmap(nullptr, a->bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            memory = nullptr;
        else
            ::madvise(memory, a->bytes, MADV_HUGEPAGE); // a hint: without huge pages, ordinary ones
#else
        void *memory = std::calloc(a->bytes, 1);
#endif
        if (!memory) {
            d.failure = JpegDecoder::NoMemory;
            std::longjmp(d.jump, 1);
        }
        a->memory = memory;
        a->rowPointers =
            static_cast<JBLOCKARRAY>(std::malloc(std::max<std::size_t>(a->rows, 1) * sizeof(JBLOCKROW)));
        if (!a->rowPointers) {
            d.failure = JpegDecoder::NoMemory;
            std::longjmp(d.jump, 1);
        }
        for (JDIMENSION r = 0; r < a->rows; ++r)
            a->rowPointers[r] = reinterpret_cast<JBLOCKROW>(static_cast<char *>(memory) + rowBytes * r);
    }
}

/// Gives back the whole huge pages of `a` below row `row`.
void releaseRowsBelow(CoefficientArray &a, JDIMENSION row)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = std::uintptr_t(2) << 20;
    const auto base = reinterpret_cast<std::uintptr_t>(a.memory);
    const std::uintptr_t end = (base + std::uintptr_t(a.blocksPerRow) * sizeof(JBLOCK) * row) / kPage * kPage;
    if (end > base + a.released) {
        ::madvise(reinterpret_cast<void *>(base + a.released), end - base - a.released, MADV_DONTNEED);
        a.released = end - base;
    }
#else
    (void)a;
    (void)row;
#endif
}

JBLOCKARRAY accessCoefficients(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count,
                               boolean writable)
{
    auto *a = reinterpret_cast<CoefficientArray *>(array);
    if (!a->rowPointers || start + count > a->rows || start + count < start || count > a->maxAccess)
        ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
    // Once every scan is in, the output goes down the rows and never reads one above the first
    // it asks for (block smoothing asks for rows above the current one, within that).
    if (!writable && decoderOf(info).outputStarted)
        releaseRowsBelow(*a, start);
    return a->rowPointers + start;
}

void freeCoefficientArrays(JpegDecoder &d)
{
    while (CoefficientArray *a = d.arrays) {
        if (a->memory) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
            ::munmap(a->memory, a->bytes);
#else
            std::free(a->memory);
#endif
        }
        std::free(a->rowPointers);
        d.arrays = a->next;
        std::free(a);
    }
}

// libjpeg's default error_exit ends the process; ours jumps back into jpegDecode.
void jpegErrorExit(j_common_ptr info)
{
    JpegDecoder &d = decoderOf(info);
    (*info->err->format_message)(info, d.message);
    d.failure = JpegDecoder::Libjpeg;
    std::longjmp(d.jump, 1);
}

// Warnings (level -1) go here too. A file that ends early only earns a warning in libjpeg and
// the missing rows come out gray; a half-gray relief is a wrong result, so that is an error.
// Corrupt entropy data likewise. Harmless warnings (extra bytes between markers) pass.
void jpegEmitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // trace messages
    JpegDecoder &d = decoderOf(info);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
        d.failure = JpegDecoder::EndsEarly;
        std::longjmp(d.jump, 1);
    }
    if (code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC) {
        (*info->err->format_message)(info, d.message);
        d.failure = JpegDecoder::Libjpeg;
        std::longjmp(d.jump, 1);
    }
    info->err->num_warnings++;
}

// A source manager on the open QFile, so that the file name needs no conversion for fopen
// and the file is read in 64 KB pieces, never whole.
void sourceInit(j_decompress_ptr) {}
void sourceTerm(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr info)
{
    JpegDecoder &d = decoderOf(reinterpret_cast<j_common_ptr>(info));
    const qint64 n = d.file->read(reinterpret_cast<char *>(d.buffer), sizeof d.buffer);
    if (n < 0)
        ERREXIT(info, JERR_FILE_READ);
    if (n == 0) {
        WARNMS(info, JWRN_JPEG_EOF); // jumps out through jpegEmitMessage
        // Not reached with our error manager; kept as libjpeg expects it: a fake EOI marker.
        d.buffer[0] = 0xFF;
        d.buffer[1] = JPEG_EOI;
        d.source.next_input_byte = d.buffer;
        d.source.bytes_in_buffer = 2;
        return TRUE;
    }
    d.source.next_input_byte = d.buffer;
    d.source.bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void sourceSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr *src = info->src;
    while (count > long(src->bytes_in_buffer)) {
        count -= long(src->bytes_in_buffer);
        (*src->fill_input_buffer)(info);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= std::size_t(count);
}

/// Whether the scan whose header libjpeg has just read follows the rules by which a JPEG
/// picture is built up: a scan brings coefficients of its components for the first time (Ah 0),
/// or refines them by bits below those they have (Ah = the Al they were last brought with,
/// Al < Ah). A sequential file brings each component once. libjpeg only warns about a scan that
/// breaks them and decodes it all the same, so a file that repeats one tiny scan thousands of
/// times costs a pass over the whole picture each time; a valid file can bring each coefficient
/// at most 14 times.
bool scanFollowsRules(JpegDecoder &d)
{
    const jpeg_decompress_struct &info = d.info;
    const bool progressive = info.progressive_mode;
    const int first = progressive ? info.Ss : 0, last = progressive ? info.Se : DCTSIZE2 - 1;
    const int ah = progressive ? info.Ah : 0, al = progressive ? info.Al : 0;
    if (first < 0 || last >= DCTSIZE2 || first > last || al < 0 || ah < 0 || (ah > 0 && al >= ah))
        return false;
    for (int i = 0; i < info.comps_in_scan; ++i) {
        const int c = info.cur_comp_info[i]->component_index;
        if (c < 0 || c >= MAX_COMPONENTS)
            return false;
        for (int k = first; k <= last; ++k) {
            unsigned char &state = d.coefficientState[c][k];
            if (ah == 0 ? state != 0 : state != ah + 1)
                return false;
            state = (unsigned char)(al + 1);
        }
    }
    return true;
}

// libjpeg calls this before each piece of input it takes (an MCU row of a scan) and before
// each output row: the moments to look at a new scan's header and to hear a cancel.
void jpegProgress(j_common_ptr common)
{
    JpegDecoder &d = decoderOf(common);
    if (*d.cancelled && (*d.cancelled)()) {
        d.failure = JpegDecoder::Cancelled;
        std::longjmp(d.jump, 1);
    }
    if (d.info.input_scan_number != d.scansChecked) {
        d.scansChecked = d.info.input_scan_number;
        if (d.scansChecked > kMaxJpegScans) {
            d.failure = JpegDecoder::TooManyScans;
            std::longjmp(d.jump, 1);
        }
        if (!scanFollowsRules(d)) {
            d.failure = JpegDecoder::BrokenProgression;
            std::longjmp(d.jump, 1);
        }
        // Each scan is a pass over the blocks of its components, even when it carries almost
        // no data; a valid file can still ask for many such passes.
        for (int i = 0; i < d.info.comps_in_scan; ++i)
            d.blocksToDecode += (long long)d.info.cur_comp_info[i]->width_in_blocks *
                                d.info.cur_comp_info[i]->height_in_blocks;
        if (d.blocksToDecode > kMaxJpegScanBlocks) {
            d.failure = JpegDecoder::TooMuchWork;
            std::longjmp(d.jump, 1);
        }
    }
}

/// After the header: limits and output colour space. Returns false with failure set when the
/// picture cannot be taken.
bool jpegPrepare(JpegDecoder &d)
{
    jpeg_decompress_struct &info = d.info;
    if (info.image_width > unsigned(kMaxImageSide) || info.image_height > unsigned(kMaxImageSide) ||
        (long long)info.image_width * info.image_height > kMaxImagePixels) {
        d.failure = JpegDecoder::TooLarge;
        return false;
    }
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        break;
    case JCS_YCbCr:
    case JCS_RGB:
        info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK: // libjpeg cannot make RGB of these; it gives CMYK and we convert
        info.out_color_space = JCS_CMYK;
        break;
    default:
        d.failure = JpegDecoder::UnknownColourSpace;
        return false;
    }
    // A tiny file must not cost a huge working image before its data turns out to end early.
    // With Huffman coding every 8 x 8 block of the first component takes at least two bits
    // (the shortest DC code and the shortest end-of-block code), so a sequential Huffman file
    // shorter than that cannot hold the picture its header claims. (Progressive and arithmetic
    // files can squeeze uniform areas further, so they get no such check.)
    if (!info.progressive_mode && !info.arith_code && info.num_components > 0) {
        const jpeg_component_info &c = info.comp_info[0];
        const long long minimumBits = 2LL * (long long)c.width_in_blocks * (long long)c.height_in_blocks;
        if (d.file->size() * 8 < minimumBits) {
            d.failure = JpegDecoder::EndsEarly;
            return false;
        }
    }
    return true;
}

/// The working image, made once libjpeg has taken its own memory and (for a progressive file)
/// read every scan: a file refused or cancelled on the way costs none of it. Its pixels are not
/// cleared first, copyRow sets every one: clearing 400 MB took up to 2 s on a busy machine, in
/// which a cancel was not heard.
bool jpegMakeTarget(JpegDecoder &d)
{
    try {
        *d.target = Bild(int(d.info.image_width), int(d.info.image_height), kUninitialised);
    } catch (const std::bad_alloc &) {
        d.failure = JpegDecoder::NoMemory;
        return false;
    }
    return true;
}

/// CMYK ink to one RGB channel. Adobe's programs store the values inverted (255 = no ink);
/// their files carry the Adobe marker, which is how we tell.
inline unsigned cmykChannel(unsigned value, unsigned black, bool inverted)
{
    if (!inverted) {
        value = 255 - value;
        black = 255 - black;
    }
    return (value * black + 127) / 255;
}

void copyRow(JpegDecoder &d, int y, const JSAMPLE *source)
{
    TColor *row = d.target->row(y);
    const int w = int(d.info.output_width);
    switch (d.info.out_color_space) {
    case JCS_GRAYSCALE:
        for (int x = 0; x < w; ++x)
            row[x] = Grau2Color(source[x]);
        break;
    case JCS_RGB:
        for (int x = 0; x < w; ++x, source += 3)
            row[x] = rgbColor(source[0], source[1], source[2]);
        break;
    default: { // JCS_CMYK
        const bool inverted = d.info.saw_Adobe_marker;
        for (int x = 0; x < w; ++x, source += 4)
            row[x] = rgbColor(cmykChannel(source[0], source[3], inverted),
                              cmykChannel(source[1], source[3], inverted),
                              cmykChannel(source[2], source[3], inverted));
        break;
    }
    }
}

/// The decode itself. libjpeg reports errors by longjmp back to the setjmp below, so this
/// frame holds no object with a destructor; the scanline buffer comes from libjpeg's own pool
/// and goes with jpeg_destroy_decompress. Returns true when the whole picture was read.
bool jpegDecode(JpegDecoder &d)
{
    d.info.err = jpeg_std_error(&d.errorManager);
    d.errorManager.error_exit = jpegErrorExit;
    d.errorManager.emit_message = jpegEmitMessage;
    if (setjmp(d.jump)) {
        freeCoefficientArrays(d);
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.info.client_data = &d;
    d.libjpegRealize = d.info.mem->realize_virt_arrays;
    d.info.mem->request_virt_barray = requestCoefficients;
    d.info.mem->realize_virt_arrays = realizeArrays;
    d.info.mem->access_virt_barray = accessCoefficients;
    d.source.init_source = sourceInit;
    d.source.fill_input_buffer = sourceFill;
    d.source.skip_input_data = sourceSkip;
    d.source.resync_to_restart = jpeg_resync_to_restart;
    d.source.term_source = sourceTerm;
    d.info.src = &d.source;
    d.progress.progress_monitor = jpegProgress;
    d.info.progress = &d.progress;

    jpeg_read_header(&d.info, TRUE);
    if (!jpegPrepare(d)) {
        freeCoefficientArrays(d);
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_start_decompress(&d.info);
    // Not in buffered-image mode, a file of several scans has been read whole by now (a file of
    // one scan has no coefficient arrays).
    d.outputStarted = true;
    jpegProgress(reinterpret_cast<j_common_ptr>(&d.info)); // a cancel during the last scan
    if (!jpegMakeTarget(d)) {
        freeCoefficientArrays(d);
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    JSAMPARRAY row =
        (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                    d.info.output_width * JDIMENSION(d.info.output_components), 1);
    while (d.info.output_scanline < d.info.output_height) {
        const int y = int(d.info.output_scanline);
        if (jpeg_read_scanlines(&d.info, row, 1) != 1)
            ERREXIT(&d.info, JERR_INPUT_EOF); // cannot happen with a blocking source
        copyRow(d, y, row[0]);
    }
    // Reading on to the end marker also catches a file cut off after its last pixel row.
    jpeg_finish_decompress(&d.info);
    freeCoefficientArrays(d);
    jpeg_destroy_decompress(&d.info);
    return true;
}

} // namespace

Bild readJpeg(QFile &file, const QString &path, const LoadCancel &cancelled)
{
    auto decoder = std::make_unique<JpegDecoder>(); // zeroed; 64 KB buffer, so not on the stack
    Bild target;
    decoder->file = &file;
    decoder->target = &target;
    decoder->cancelled = &cancelled;
    if (jpegDecode(*decoder))
        return target;

    switch (decoder->failure) {
    case JpegDecoder::EndsEarly:
        imageError(path, "JPEG data ends early");
    case JpegDecoder::TooLarge:
        checkImageLimits(path, decoder->info.image_width, decoder->info.image_height);
        break;
    case JpegDecoder::UnknownColourSpace:
        imageError(path, "JPEG files with " + std::to_string(decoder->info.num_components) +
                             " colour components of an unknown colour space are not supported");
    case JpegDecoder::Cancelled:
        throw LoadCancelled();
    case JpegDecoder::TooManyScans:
        imageError(path, "it has more than " + std::to_string(kMaxJpegScans) +
                             " scans, more than any JPEG encoder writes (a damaged or hostile file)");
    case JpegDecoder::BrokenProgression:
        imageError(path,
                   "its scan " + std::to_string(decoder->scansChecked) +
                       " repeats or skips image data of earlier scans, which a valid JPEG file never does");
    case JpegDecoder::TooMuchWork:
        imageError(path,
                   "its scans go over the picture more often than any JPEG encoder writes them (more than " +
                       std::to_string(kMaxJpegScanBlocks / 1'000'000) +
                       " million blocks in all; a damaged or hostile file)");
    case JpegDecoder::NoMemory:
        imageError(path, "there is not enough memory for " + std::to_string(decoder->info.image_width) +
                             " x " + std::to_string(decoder->info.image_height) + " pixels");
    default:
        break;
    }
    imageError(path, decoder->message);
}
