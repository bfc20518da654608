// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "run.h"

/// BildAuslesen ("read out the image"): walks the image row by row from the top, quads left to
/// right, drops quads touching white when "Ignore white pixel" is on, merges level runs with
/// "Optimisation", and hands every face to the sink; with "Cube" on the 9 or 13 faces of the
/// enclosing block follow. progress (may be empty) is asked after every row. Errors thrown by
/// the sink propagate. With options.solid the watertight solid of solid.h is made instead.
/// Instantiated for ReliefInput and ReliefInput16.
template <class P>
ReliefResult BildAuslesen(const RunInput<P> &input, const ReliefOptions &options, FaceSink &sink,
                          const RowProgress &progress = {});

/// The number of faces a run with these inputs emits, without formatting anything; the IGES
/// writer uses it to lay out its sections before the first face arrives.
template <class P>
long long countFaces(const RunInput<P> &input, const ReliefOptions &options);
