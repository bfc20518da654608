// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

/// The one error type of the core: a failure the user can act on (a bad image, an unwritable
/// file, an output that does not fit its format). what() is a complete sentence that names the
/// file and the problem; the desktop program shows it in a message box, the converter prints it.
class TalvorinError : public std::runtime_error
{
public:
    explicit TalvorinError(const std::string &message) : std::runtime_error(message) {}
};
