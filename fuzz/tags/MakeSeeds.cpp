// Writes the fuzzer's seed songs, built with the tag tests' fixtures, into
// the folder given as the only argument (fuzz/tags/seeds/tag_reader_fuzzer).

#include <cstdio>
#include <string>

#include "tests/tags/TagFixtures.h"

using namespace fixtures;

namespace {

bool save(const std::string& folder, const std::string& name, const Bytes& song)
{
    FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!file)
        return false;
    const bool ok = std::fwrite(song.data(), 1, song.size(), file) == song.size();
    // Closes even after a short write, and a failed close makes the seed count as unsaved.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: tag_reader_seeds FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const Bytes lyrics = bytes("[00:12]Hello\r\n[00:15.25]World\nLine\rLast");
    const Bytes lyrics3 = lyrics3Block(lyrics3Field("IND", bytes("11")) + lyrics3Field("LYR", lyrics)) + id3v1();
    // The pair FF E0 looks like an MPEG sync, so unsynchronisation has to put a zero byte between
    // the two; the seeds that pass this text through unsynchronise depend on it.
    const Bytes latin1 = {'C', 'a', 'f', 0xE9, '\r', '\n', 0xFF, 0xE0, 'x', '\n'};
    const Bytes utf16Lyrics = utf16(u"[01:02.345]S\u00F8ng\r\nline two\n", false, true) + Bytes{0, 0};
    const Bytes content = uslt(0, {0}, latin1);

    bool ok = true;
    ok &= save(folder, "v23-latin1.mp3", tag(3, 0, frame(3, "USLT", uslt(0, bytes("d") + Bytes{0}, latin1)), 32) + audio(600));
    ok &= save(folder, "v24-utf16-after-picture.mp3",
               tag(4, 0, frame(4, "APIC", pictureContent(1500)) + frame(4, "USLT", uslt(1, Bytes{0xFF, 0xFE, 0, 0}, utf16Lyrics)), 64) +
                   audio(600));
    ok &= save(folder, "v24-utf16be-utf8.mp3",
               tag(4, 0, frame(4, "USLT", uslt(2, Bytes{0, 'x', 0, 0}, utf16(u"Hi\nthere\n", true, false))) +
                             frame(4, "USLT", uslt(3, bytes("d") + Bytes{0}, bytes("\xEF\xBB\xBFH\xC3\xA9llo\n")))));
    // Frame flags 0x43 are grouping (0x40), unsynchronisation (0x02) and a data length (0x01):
    // hence the group byte 1, then the syncsafe length that content has before unsynchronisation.
    ok &= save(folder, "v24-unsync-dli-group.mp3",
               tag(4, 0x80, frame(4, "TIT2", Bytes{0} + bytes("T")) +
                                frame(4, "USLT", Bytes{1} + syncsafe32(uint32_t(content.size())) + unsynchronise(content), 0x43)));
    // In v2.3 unsynchronisation covers everything after the tag header, so the extended header and
    // the frames go through it together. The size 6 leaves out its own four bytes.
    ok &= save(folder, "v23-tag-unsync-exthdr.mp3",
               tag(3, 0xC0, unsynchronise(plain32(6) + Bytes(6, 0) + frame(3, "APIC", pictureContent(800)) + frame(3, "USLT", content))));
    // In v2.4 the extended header's size counts itself: four size bytes, the flag count 1 and one
    // flag byte make 6.
    ok &= save(folder, "v24-exthdr.mp3", tag(4, 0x40, syncsafe32(6) + Bytes{1, 0} + frame(4, "USLT", uslt(0, {0}, lyrics))));
    ok &= save(folder, "id3-then-lyrics3.mp3", tag(3, 0, frame(3, "TIT2", Bytes{0} + bytes("Title")), 20) + audio(300) + lyrics3);
    // A v2.2 frame has a three-letter name and a three-byte size, here 2: the encoding byte and
    // 'T'.
    ok &= save(folder, "v22-with-lyrics3.mp3", tag(2, 0, bytes("TT2") + Bytes{0, 0, 2, 0, 'T'}) + lyrics3);
    ok &= save(folder, "lyrics3-ind01.mp3", audio(200) + lyrics3Block(lyrics3Field("IND", bytes("01")) + lyrics3Field("LYR", lyrics)) + id3v1());
    ok &= save(folder, "lyrics3-empty-field.mp3",
               audio(200) + lyrics3Block(lyrics3Field("IND", bytes("11")) + lyrics3Field("EAL", {}) + lyrics3Field("LYR", lyrics)) + id3v1());
    Bytes big;
    for (int i = 0; big.size() < 12000; ++i)
        big = big + bytes("[00:" + std::to_string(10 + i % 50) + "]Line " + std::to_string(i) + "\r\n");
    // 11995 bytes of text plus the five before it in a USLT frame (encoding, three of language,
    // the empty descriptor's terminator) make 12000.
    big.resize(12000 - 5);
    ok &= save(folder, "uslt-12000.mp3", tag(3, 0, frame(3, "USLT", uslt(0, {0}, big)) + frame(3, "USLT", uslt(0, {0}, lyrics))));
    return ok ? 0 : 1;
}
