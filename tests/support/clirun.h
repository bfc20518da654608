// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the converter binary (CLI_BINARY) as a user would, for the tests that check it.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct CliRun
{
    int code = -1;
    QString out, err;
};

/// Waits for a started converter and collects what it said. The converter always ends by
/// itself with an exit code: a crash or a signal fails the test here.
inline CliRun finish(QProcess &p)
{
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

inline CliRun cli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(CLI_BINARY), args);
    return finish(p);
}
