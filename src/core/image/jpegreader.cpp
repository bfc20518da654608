// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpegreader.h"

#include "imagereader.h"
#include "loadoptions.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

namespace {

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
    int scansChecked;         // the last scan whose header jpegProgress has looked at
    long long blocksToDecode; // the 8 x 8 blocks of all scans so far, counted once per scan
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

/// After the header: limits, output colour space and the working image. Returns false with
/// failure set when the picture cannot be taken.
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
    try {
        *d.target = Bild(int(info.image_width), int(info.image_height));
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
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.info.client_data = &d;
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
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_start_decompress(&d.info);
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
