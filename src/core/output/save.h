// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "backlit.h"
#include "formattable.h"
#include "reliefsource.h"

#include <QString>

/// saveRelief ("save relief"): computes the relief and writes it to `outputPath` in `format`,
/// through the format's writer (formattable.h). The file is written next to the target under a
/// temporary name and renamed over it only when complete: on cancel (progress returned false)
/// or on an error (TalvorinError is thrown) no temporary file stays behind and an existing
/// target is untouched. `imagePath` is the image's full path, named in the IGES header with the
/// output path; a 3MF takes its file name as the model's title.
/// Instantiated for ReliefInput and ReliefInput16.
template <class P>
ReliefResult saveRelief(const RunInput<P> &input, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath,
                        const RowProgress &progress = {});

/// The same for a prepared image, 8-bit or 16-bit.
ReliefResult saveRelief(const ReliefSource &source, const ReliefOptions &options, FileFormat format,
                        const QString &outputPath, const QString &imagePath,
                        const RowProgress &progress = {});

/// Writes the backlit picture of a lithophane run (backlit.h) as an 8-bit gray PNG, replacing
/// `outputPath` only when complete. Throws TalvorinError naming the file.
void saveBacklit(const ReliefSource &source, const ReliefOptions &options, const BacklitLight &light,
                 const QString &outputPath);
