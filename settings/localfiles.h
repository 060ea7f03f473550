// Local files in the data folder besides "config.ini": the background picture and log files.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// DataDir() + "res/imgbg.bmp": the picture the player shows while no video picture is available.
QString BackgroundImagePath();
// DataDir() + "log/" (ends with '/'). This folder is never created by the program.
QString LogDir();

// Makes sure a complete copy of the background picture is on disk: true when the file is larger
// than 1382399 bytes or was written now.
bool EnsureBackgroundImage();
// Writes the picture from the program's resources to BackgroundImagePath(), replacing any file
// there. True when every byte was written.
bool ExtractBackgroundImage();

// Writes the bytes to a new file in LogDir() named after the current UTC time. Two calls within
// one second use the same name; the later one replaces the earlier file. Nothing is written when
// the folder is missing. True when the file was written.
bool WriteLogFile(const QByteArray& bytes);

// The log file name for a moment: "%04d%02d%02d%02d%02d%02d.log" of its UTC date and time.
QString LogFileName(const QDateTime& when);

// The background picture as carried in the program's resources (1429734 bytes).
QByteArray BackgroundImageBytes();
