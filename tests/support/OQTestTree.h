#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <map>
#include <string>

// Trees of files for tests, made and compared byte for byte: names are the file system's bytes, so two
// names that differ only in bytes that are not UTF-8 stay two entries.

// Writes a file, making its folders, and gives it the mode.
void oqWriteFile(const QString& path, const QByteArray& content, int mode = 0644);
QByteArray oqRandomBytes(qsizetype size, QRandomGenerator& generator);
QByteArray oqRandomBytes(qsizetype size, quint32 seed);
// Every entry below a folder by relative path: a file's content hash, "<folder>" or "-> target", followed
// by its mode and, for files, its modification time.
std::map<std::string, std::string> oqTreeOf(const QString& folder);
// Removes a tree without following links.
void oqRemoveTree(const QByteArray& path);
