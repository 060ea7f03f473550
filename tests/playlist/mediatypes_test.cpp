/*
 * Checks the media-type helpers with table-driven cases. IsSupportedMedia looks at the text after
 * the last dot and compares it, ignoring ASCII case, against a fixed set of names. FileExtension
 * returns whatever follows the last dot, even across a slash. PathFits accepts at most 259 units
 * and rejects an embedded zero.
 */
#include <gtest/gtest.h>

#include "testutil.h"

#include "playlist/mediatypes.h"

namespace {

TEST(MediaTypes, ExtensionCheck) {
    struct Case {
        const char* path;
        bool supported;
    };
    // A dot inside a folder name yields an extension such as "videos/clip", which matches nothing.
    // A bare ".mp4" still counts as an mp4 file.
    const Case cases[] = {
        {"/v/a.MP4", true},       {"/v/a.mp4", true},           {"/v/a.Mp4", true},  {"/v/noext", false},
        {"/v/endsindot.", false}, {"/v/my.videos/clip", false}, {"/v/.mp4", true},   {"/v/a.swf", false},
        {"/v/a.ppt", false},      {"/v/a.m2v", false},          {"/v/a.qlv", false}, {"/v/a.qsv", true},
        {"/v/a.kux", true},       {"/v/a.mp4.part", false},     {"/v/a.mkv", true},  {"/v/a.webm", true},
        {"/v/a.3gpp", true},      {"/v/a.flac", true},          {"/v/a.aifc", true}, {"/v/a.mka", true},
        {"/v/a.wv", true},        {"/v/a.txt", false},          {"", false},         {"/v/a.mp", false},
        {"/v/a.ｍｐ４", false}, // full-width letters are not a to z
        {"/v/a.mpeg4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSupportedMedia(QString::fromUtf8(c.path)), c.supported) << c.path;
}

TEST(MediaTypes, RecognisedSetHas48Names) {
    // The list holds 52 names but 48 are expected, because SWF, PPT, M2V and QLV are rejected, as
    // the table above shows.
    const char* all[] = {"MP4", "AVI",  "MKV",  "WMV",  "FLV",  "F4V", "SWF",  "GIF", "OGV", "MOV",  "M4V",
                         "ASF", "VOB",  "MXF",  "WEBM", "MPG",  "WTV", "MPEG", "TS",  "MTS", "M2T",  "M2TS",
                         "3GP", "3GPP", "PPT",  "DV",   "RMVB", "RM",  "M2V",  "QLV", "QSV", "KUX",  "MP3",
                         "WAV", "OGG",  "FLAC", "MP2",  "M4A",  "M4R", "AC3",  "AMR", "WMA", "AIFF", "CAF",
                         "AAC", "APE",  "MMF",  "WV",   "AU",   "VOC", "AIFC", "MKA"};
    int n = 0;
    // Each bool result adds 0 or 1.
    for (const char* name : all)
        n += IsSupportedMedia(QString("x.") + name);
    EXPECT_EQ(n, 48);
}

TEST(MediaTypes, ExtensionAndFit) {
    // The text after the last dot is returned even when it spans a folder separator.
    EXPECT_EQ(FileExtension("/a.b/c"), QString("b/c"));
    EXPECT_EQ(FileExtension("/a/c"), QString());
    EXPECT_EQ(FileExtension("c.tar.gz"), QString("gz"));
    // 259 units is the largest length that fits.
    EXPECT_TRUE(PathFits(QString(259, 'a')));
    EXPECT_FALSE(PathFits(QString(260, 'a')));
    EXPECT_FALSE(PathFits(QString("/a") + QChar(0) + "b.mp4"));
    // The check itself does not depend on the length; the add operations refuse long paths.
    EXPECT_TRUE(IsSupportedMedia("/" + QString(400, 'a') + ".mp4"));
}

} // namespace
