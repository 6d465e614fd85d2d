#pragma once

// Runs ArchiveCheck.py (Python's own property-list reader) on an archive the
// program wrote and the one it was read from: its exit status (0 when they
// agree) and what it wrote, one line per difference.

#include <TestPaths.h>

#include <QProcess>
#include <QStringList>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline std::pair<int, std::string> RunArchiveCheck(const std::string& expected, const std::string& actual)
{
    QProcess checker;
    checker.setProcessChannelMode(QProcess::MergedChannels);
    checker.start("python3", {QString::fromStdString(SourcePath("Tests/Sources/ArchiveCheck.py")),
                              QString::fromStdString(expected), QString::fromStdString(actual)});
    if (!checker.waitForFinished(60000))
        return {-1, "the archive checker did not finish"};
    const int status = checker.exitStatus() == QProcess::NormalExit ? checker.exitCode() : -1;
    return {status, checker.readAll().toStdString()};
}

// Runs ArchivePart.py on an archive file: one line per path, each part as
// Python's reader sees it (keys, kinds and values), or "missing".
inline std::vector<std::string> ReadArchiveParts(const std::string& file, const std::vector<std::string>& paths)
{
    QProcess reader;
    QStringList arguments{QString::fromStdString(SourcePath("Tests/Sources/ArchivePart.py")),
                          QString::fromStdString(file)};
    for (const std::string& path : paths)
        arguments << QString::fromStdString(path);
    reader.start("python3", arguments);
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return {"the archive reader failed: " + reader.readAllStandardError().toStdString()};
    std::vector<std::string> parts;
    std::istringstream lines(reader.readAllStandardOutput().toStdString());
    for (std::string line; std::getline(lines, line);)
        parts.push_back(line);
    return parts;
}
