// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cerrno>
#include <cstring>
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

/// The reason behind a failed write with the system's error number `err`, as the messages
/// about output files give it in parentheses: a full disk, a full quota and a file-size limit
/// read "the disk is full"; anything else is the system's own text ("Input/output error").
inline std::string writeFailureReason(int err)
{
    if (err == ENOSPC || err == EFBIG
#ifdef EDQUOT
        || err == EDQUOT
#endif
    )
        return "the disk is full";
    return std::strerror(err);
}
