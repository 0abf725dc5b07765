/*
 * Tests the dispatcher protocol: a 12-byte header of a side signature padded to ten bytes, a
 * command byte and a status byte, followed by fixed-size records with zero-terminated texts,
 * little-endian integers and login texts scrambled byte by byte with a key. Encoders are checked
 * byte for byte against layout() images and decoders read the same images back. The scanner tests
 * feed reads of junk, cut and nested messages and check which whole messages of one side are
 * found, at which offsets and in which order. The helpers request() and found() build a blank
 * request of a given code and list what the scanner reports.
 */
#include <gtest/gtest.h>
#include <set>

#include "common/dispatcher_records.h"
#include "common/dispatcher_scanner.h"
#include "common/tests/testbytes.h"

using namespace kmx;
using kmx::test::concat;
using kmx::test::hex;
using kmx::test::layout;

namespace
{

// Signature of the dispatcher side, with its zero; requests start with it.
const Bytes kDisp = hex({'d', 'i', 's', 'p', 0});
// Signature of the server side, with its zero; answers start with it.
const Bytes kServer = hex({'s', 'e', 'r', 'v', 'e', 'r', 0});

} // namespace

TEST(DispatcherHeader, RequestAndAnswerSignaturesWithCommandAndStatus)
{
    // The signature fills bytes 0 to 9 with zeros after it, the command goes at byte 10 and the
    // status at byte 11.
    EXPECT_EQ(DispatcherShortMessage{DispatcherHeader(DispatcherSide::Dispatcher,
                                                      DispatcherCommand::GetServerParams)}
                  .encode(),
              hex({0x64, 0x69, 0x73, 0x70, 0, 0, 0, 0, 0, 0, 0x0A, 0}));
    EXPECT_EQ(DispatcherShortMessage{DispatcherHeader(DispatcherSide::Server,
                                                      DispatcherCommand::Status, 3)}
                  .encode(),
              hex({0x73, 0x65, 0x72, 0x76, 0x65, 0x72, 0, 0, 0, 0, 0x04, 0x03}));

    // Reserved bytes after the zero are ignored; a missing zero is no signature.
    auto h = DispatcherHeader::decode(hex({'d', 'i', 's', 'p', 0, 9, 9, 9, 9, 9, 0x0B, 0}));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->from, DispatcherSide::Dispatcher);
    // The command comes back as the raw byte 0x0B.
    EXPECT_EQ(h->command, 0x0B);
    // An 'x' where the signature's zero belongs: no header.
    EXPECT_FALSE(DispatcherHeader::decode(hex({'d', 'i', 's', 'p', 'x', 0, 0, 0, 0, 0, 1, 0})));
    // Eleven bytes, one short of a header.
    EXPECT_FALSE(DispatcherHeader::decode(hex({'d', 'i', 's', 'p', 0, 0, 0, 0, 0, 0, 1})));
}

TEST(DispatcherLogin, ScramblesEachByteAsXorThenAdd)
{
    // b is the clear byte, k the key and c the scrambled byte; sums keep their low eight bits.
    struct Case {
        int b, k, c;
    } cases[] = {
        {0x61, 0x00, 0x61},                     // key 0 leaves the byte as it is
        {0x61, 0x10, 0x81},                     // 0x61^0x10 = 0x71, + 0x10
        {0x00, 0x10, 0x20}, {0x61, 0xFE, 0x9D}, // 0x61^0xFE = 0x9F, + 0xFE = 0x19D
        {0xFF, 0x80, 0xFF},                     // 0xFF^0x80 = 0x7F, + 0x80
    };
    for (const auto& c : cases) {
        auto b = static_cast<std::uint8_t>(c.b), k = static_cast<std::uint8_t>(c.k);
        // Each case also checks that unscrambling with the same key restores the clear byte.
        EXPECT_EQ(scrambleByte(b, k), c.c) << c.b << " " << c.k;
        EXPECT_EQ(unscrambleByte(static_cast<std::uint8_t>(c.c), k), b) << c.b << " " << c.k;
    }
    // All 65536 byte and key pairs: unscrambling always gives the byte back, so for each key the
    // mapping is one to one.
    for (int k = 0; k < 256; ++k)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(unscrambleByte(
                          scrambleByte(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(k)),
                          static_cast<std::uint8_t>(k)),
                      b);
}

TEST(DispatcherLogin, KeysCoverZeroTo254AndNever255)
{
    std::set<int> seen;
    // 20000 draws over 255 possible values; all must appear, with 0 the lowest and 254 the
    // highest.
    for (int i = 0; i < 20000; ++i)
        seen.insert(drawScrambleKey());
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 254);
}

TEST(DispatcherRecords, AuthenticateRequestByteForByte)
{
    AuthenticateRequest r;
    r.credentials = {"admin", "pelun"};
    // The request is 29 bytes: a header with command 0, the key at byte 12, a six-byte login field
    // from 13 and a ten-byte password field from 19. The zeros padding the fields scramble too,
    // showing as 0x20 under key 0x10.
    EXPECT_EQ(r.encode(0x10),
              hex({0x64, 0x69, 0x73, 0x70, 0,    0,    0,    0,    0,    0,
                   0x00, 0x00,                                                    // header, code 0
                   0x10,                                                          // key
                   0x81, 0x84, 0x8D, 0x89, 0x8E, 0x20,                            // "admin", 0
                   0x70, 0x85, 0x8C, 0x75, 0x8E, 0x20, 0x20, 0x20, 0x20, 0x20})); // "pelun"
    // Key 0: the texts travel unchanged.
    EXPECT_EQ(r.encode(0), layout(29, {{0, kDisp},
                                       {13, hex({'a', 'd', 'm', 'i', 'n'})},
                                       {19, hex({'p', 'e', 'l', 'u', 'n'})}}));
    // Decoding reads the key from byte 12 and unscrambles both texts with it.
    auto back = AuthenticateRequest::decode(r.encode(0xFE));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->credentials.login, "admin");
    EXPECT_EQ(back->credentials.password, "pelun");
}

TEST(DispatcherLogin, CredentialsAreComparedUpToTheirZero)
{
    const DispatcherCredentials expected{"admin", "pelun"};
    auto sent = [](const std::string& login, const std::string& password, std::uint8_t key) {
        // A buffer of kSize bytes, the key byte and both fields, filled by encode with the given
        // key.
        Bytes out(DispatcherCredentials::kSize);
        DispatcherCredentials{login, password}.encode(out, key);
        return out;
    };
    EXPECT_EQ(checkCredentials(sent("admin", "pelun", 0), expected), CredentialsCheck::Accepted);
    // The key only disguises the bytes; a scrambled block compares equal to the clear credentials.
    EXPECT_EQ(checkCredentials(sent("admin", "pelun", 77), expected), CredentialsCheck::Accepted);
    EXPECT_EQ(checkCredentials(sent("Admin", "pelun", 5), expected), CredentialsCheck::WrongLogin);
    // A prefix of the login is rejected: the whole text up to the zero must match.
    EXPECT_EQ(checkCredentials(sent("admi", "pelun", 5), expected), CredentialsCheck::WrongLogin);
    EXPECT_EQ(checkCredentials(sent("admin", "Pelun", 5), expected),
              CredentialsCheck::WrongPassword);
    EXPECT_EQ(checkCredentials(sent("admin", "", 5), expected), CredentialsCheck::WrongPassword);
    // An empty expected login and password accept empty ones.
    EXPECT_EQ(checkCredentials(sent("", "", 5), DispatcherCredentials{"", ""}),
              CredentialsCheck::Accepted);

    // Bytes a sender leaves after the zero do not count; a field without a zero is a
    // text of the field's full length and matches no shorter one.
    Bytes clear = layout(17, {{1, hex({'a', 'd', 'm', 'i', 'n', 0})},
                              {7, hex({'p', 'e', 'l', 'u', 'n', 0, 'x', 'y', 'z', 'w'})}});
    // Byte 0, the key, is zero here, so both fields are read as plain text.
    EXPECT_EQ(checkCredentials(clear, expected), CredentialsCheck::Accepted);
    clear[6] = 'x';
    // Replacing the login's zero leaves a six-byte field with no zero, read as a six-character
    // login.
    EXPECT_EQ(checkCredentials(clear, expected), CredentialsCheck::WrongLogin);
    // Three bytes are far short of the credential block and are reported as a wrong login.
    EXPECT_EQ(checkCredentials(hex({0, 'a', 'd'}), expected), CredentialsCheck::WrongLogin);

    // Cyrillic texts travel in Windows-1251: "пароль" is EF E0 F0 EE EB FC.
    Bytes cyr = layout(
        17, {{1, hex({'a', 'd', 'm', 'i', 'n'})}, {7, hex({0xEF, 0xE0, 0xF0, 0xEE, 0xEB, 0xFC})}});
    // The expected password is written in UTF-8 and still matches its single-byte form on the
    // wire.
    EXPECT_EQ(checkCredentials(cyr, DispatcherCredentials{"admin", "пароль"}),
              CredentialsCheck::Accepted);
}

TEST(DispatcherRecords, ModemParamsRecordByteForByte)
{
    ModemParamsRecord r;
    r.header = DispatcherHeader(DispatcherSide::Server, DispatcherCommand::GetModemParams, 0);
    r.index = 3;
    r.imei = "356938035643809";
    r.type = "KMX 232(485)";
    r.name = "Насос";
    r.firmware = "03.0007.0000";
    r.number1 = "+79001234567";
    r.number2 = "";
    r.serial = 0x1234;
    r.tcpPort = 30000;
    r.comPort = -1;
    r.toModem = "356938035643810";
    // The 152-byte record places the command 2, status 0 and 16-bit index at 10 to 13, the texts
    // at 30, 46, 62, 82, 98 and 136, and the serial, TCP port and COM port as little-endian 16-bit
    // values at 130, 132 and 134.
    const Bytes expected = layout(
        152,
        {{0, kServer},
         {10, hex({0x02, 0x00, 0x03, 0x00})},
         {30, hex({'3', '5', '6', '9', '3', '8', '0', '3', '5', '6', '4', '3', '8', '0', '9'})},
         {46, hex({'K', 'M', 'X', ' ', '2', '3', '2', '(', '4', '8', '5', ')'})},
         {62, hex({0xCD, 0xE0, 0xF1, 0xEE, 0xF1})},
         {82, hex({'0', '3', '.', '0', '0', '0', '7', '.', '0', '0', '0', '0'})},
         {98, hex({'+', '7', '9', '0', '0', '1', '2', '3', '4', '5', '6', '7'})},
         {130, hex({0x34, 0x12, 0x30, 0x75, 0xFF, 0xFF})},
         {136, hex({'3', '5', '6', '9', '3', '8', '0', '3', '5', '6', '4', '3', '8', '1', '0'})}});
    EXPECT_EQ(r.encode(), expected);

    auto back = ModemParamsRecord::decode(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->index, 3);
    EXPECT_EQ(back->name, "Насос");
    EXPECT_EQ(back->imei, r.imei);
    EXPECT_EQ(back->toModem, r.toModem);
    // The COM port is signed on the wire: the FF FF bytes decode as -1.
    EXPECT_EQ(back->comPort, -1);
    EXPECT_EQ(back->tcpPort, 30000);
    EXPECT_EQ(back->serial, 0x1234);
    // One byte short of 152: no record.
    EXPECT_FALSE(ModemParamsRecord::decode(ByteView(expected).first(151)));

    // A text of 16 characters keeps 15 and its zero.
    r.name = "ABCDEFGHIJKLMNOPQ";
    Bytes cut = r.encode();
    // Seventeen characters are given; the field takes the first 15, with 'O' the fifteenth, and
    // its zero.
    EXPECT_EQ(cut[62 + 14], 'O');
    EXPECT_EQ(cut[62 + 15], 0);
}

TEST(DispatcherRecords, ModemStateRequestAndRecordByteForByte)
{
    ModemStateRequest q;
    q.row = 0x0102;
    q.imei = "123";
    // The 30-byte request holds command 8, status 0, the row as little-endian 16-bit at 12 and the
    // IMEI text from 14.
    EXPECT_EQ(q.encode(), layout(30, {{0, kDisp}, {10, hex({8, 0, 0x02, 0x01, '1', '2', '3'})}}));

    // Only the status is set on the header; the expected bytes show the record itself supplies the
    // server signature and command 8.
    ModemStateRecord s;
    s.header.status = 0;
    s.row = 7;
    s.signalQuality = 23;
    s.identified = 1;
    s.lastPacketTime = 0x5BD9A1C0;
    s.remoteAddress = "10.0.0.1";
    // Row at 12, signal quality at 14, the identified flag at 15, the 32-bit little-endian time at
    // 16, and the address text from 20, in 36 bytes.
    const Bytes expected = layout(36, {{0, kServer},
                                       {10, hex({8, 0, 7, 0, 23, 1, 0xC0, 0xA1, 0xD9, 0x5B})},
                                       {20, hex({'1', '0', '.', '0', '.', '0', '.', '1'})}});
    EXPECT_EQ(s.encode(), expected);
    auto back = ModemStateRecord::decode(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->lastPacketTime, 0x5BD9A1C0);
    EXPECT_EQ(back->remoteAddress, "10.0.0.1");

    s.lastPacketTime = -2; // signed on the wire
    // -2 survives the round trip, so the time is decoded with its sign.
    EXPECT_EQ(ModemStateRecord::decode(s.encode())->lastPacketTime, -2);
}

TEST(DispatcherRecords, ServerParamsRecordByteForByte)
{
    ServerParamsRecord r;
    r.header = DispatcherHeader(DispatcherSide::Server, DispatcherCommand::GetServerParams, 0);
    r.modemPort = 10300;
    r.dispatcherPort = 10301;
    r.tcpMin = 30000;
    r.tcpMax = 30100;
    r.startComPort = 100;
    r.credentials = {"admin", "pelun"};
    // Ports 10300 and 10301, the range 30000 to 30100 and the start COM port 100 are 16-bit
    // little-endian from byte 12; the credential block, key first, starts at 22.
    const Bytes expected = layout(
        40, {{0, kServer},
             {10, hex({0x0A, 0x00, 0x3C, 0x28, 0x3D, 0x28, 0x30, 0x75, 0x94, 0x75, 0x64, 0x00})},
             {22, hex({0x00, 'a', 'd', 'm', 'i', 'n', 0, 'p', 'e', 'l', 'u', 'n'})}});
    EXPECT_EQ(r.encode(0), expected);

    Bytes scrambled = r.encode(0x10);
    // The key sits at byte 22 and the login bytes after it scramble just as in the authenticate
    // request.
    EXPECT_EQ(scrambled[22], 0x10);
    EXPECT_EQ(Bytes(scrambled.begin() + 23, scrambled.begin() + 29),
              hex({0x81, 0x84, 0x8D, 0x89, 0x8E, 0x20}));
    // The credential block is 17 bytes, 22 to 38, so byte 39 lies outside it.
    EXPECT_EQ(scrambled[39], 0); // reserved, not scrambled
    // Decoding unscrambles the credentials with the key carried at byte 22.
    auto back = ServerParamsRecord::decode(scrambled);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->modemPort, 10300);
    EXPECT_EQ(back->tcpMax, 30100);
    EXPECT_EQ(back->startComPort, 100);
    EXPECT_EQ(back->credentials.login, "admin");
    EXPECT_EQ(back->credentials.password, "pelun");
}

TEST(DispatcherRecords, WordMessages)
{
    DispatcherWordMessage m{
        DispatcherHeader(DispatcherSide::Server, DispatcherCommand::GetMaxConnections, 1), 256};
    // A word message is the header plus one 16-bit little-endian value at 12, so 256 is written as
    // 00 01.
    EXPECT_EQ(m.encode(), layout(14, {{0, kServer}, {10, hex({5, 1, 0x00, 0x01})}}));
    auto back =
        DispatcherWordMessage::decode(layout(14, {{0, kDisp}, {10, hex({2, 0, 0x34, 0x12})}}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->header.command, 2);
    EXPECT_EQ(back->value, 0x1234);
}

namespace
{
// A request of the given size with the dispatcher signature and the given command at byte 10.
Bytes request(int code, std::size_t size)
{
    Bytes out = layout(size, {{0, kDisp}});
    out[10] = static_cast<std::uint8_t>(code);
    return out;
}
// Offset and command of each message the scanner finds for one side, in its order.
std::vector<std::pair<std::size_t, int>> found(const Bytes& read, DispatcherSide side)
{
    std::vector<std::pair<std::size_t, int>> out;
    for (const auto& m : scanDispatcherMessages(read, side))
        out.emplace_back(m.offset, m.header.command);
    return out;
}
using Found = std::vector<std::pair<std::size_t, int>>;
} // namespace

TEST(DispatcherScanner, FindsEveryRequestAtAnyOffsetInOrder)
{
    // Two requests in one read, after junk.
    Bytes read = concat({hex({1, 2, 'd', 'i', 's'}), request(5, 12), request(2, 14)});
    // Five junk bytes, among them an unfinished "dis", put the first request at 5 and the second
    // 12 bytes later, at 17.
    EXPECT_EQ(found(read, DispatcherSide::Dispatcher), (Found{{5, 5}, {17, 2}}));

    // Every code with its size; the ignored ones (3, 4, 7, 12 and above) are skipped.
    for (int code = 0; code < 256; ++code) {
        auto size = dispatcherRequestSize(static_cast<std::uint8_t>(code));
        bool known = code <= 11 && code != 3 && code != 4 && code != 7;
        EXPECT_EQ(size.has_value(), known) << code;
        // Unknown codes have no size, so they are given a 12-byte, header-only buffer, and the
        // scanner must still skip them.
        Bytes r = request(code, size.value_or(12));
        EXPECT_EQ(found(r, DispatcherSide::Dispatcher).size(), known ? 1u : 0u) << code;
    }
    // The sizes match the records above: authenticate 29, state request 30, modem parameters 152,
    // server parameters 40.
    EXPECT_EQ(dispatcherRequestSize(0), 29u);
    EXPECT_EQ(dispatcherRequestSize(8), 30u);
    EXPECT_EQ(dispatcherRequestSize(9), 152u);
    EXPECT_EQ(dispatcherRequestSize(11), 40u);
}

TEST(DispatcherScanner, CutMessagesAreIgnoredAndTheScanGoesOnAtTheNextByte)
{
    // A request cut by the end of the read.
    Bytes cut = request(0, 29);
    cut.resize(28);
    // A code-0 request one byte short of its 29 is not reported.
    EXPECT_TRUE(found(cut, DispatcherSide::Dispatcher).empty());
    // Eleven bytes: a header without its status byte.
    EXPECT_TRUE(
        found(hex({'d', 'i', 's', 'p', 0, 0, 0, 0, 0, 0, 5}), DispatcherSide::Dispatcher).empty());

    // A cut request does not hide a complete one that starts inside it.
    Bytes inner = concat({hex({'d', 'i', 's', 'p', 0, 0, 0, 0, 0, 0, 0, 0}), request(5, 12)});
    // The code-0 header at 0 would need 29 bytes, but the read has only 24; the scan goes on at
    // the next byte and finds the complete request at 12.
    EXPECT_EQ(found(inner, DispatcherSide::Dispatcher), (Found{{12, 5}}));

    // A signature inside a message's body starts one more message.
    Bytes state = request(8, 30);
    Bytes nested = request(5, 12);
    std::copy(nested.begin(), nested.end(), state.begin() + 14);
    // The 12-byte request is copied into bytes 14 to 25 of the 30-byte state request, which still
    // decodes at 0 around it; both are reported, since after a match the scan resumes at the next
    // byte, not after the message.
    EXPECT_EQ(found(state, DispatcherSide::Dispatcher), (Found{{0, 8}, {14, 5}}));
}

TEST(DispatcherScanner, AnswersCarryTheServerSignature)
{
    Bytes status = DispatcherShortMessage{DispatcherHeader(DispatcherSide::Server,
                                                           DispatcherCommand::Status, 1)}
                       .encode();
    ModemStateRecord state;
    Bytes read = concat({status, state.encode(), request(5, 12)});
    // The 12-byte status answer is at 0, the 36-byte state record at 12 and the request at 48;
    // each scan reports only its own side's messages.
    EXPECT_EQ(found(read, DispatcherSide::Server), (Found{{0, 4}, {12, 8}}));
    EXPECT_EQ(found(read, DispatcherSide::Dispatcher), (Found{{48, 5}}));
    // Answer sizes follow the command: 2 gives 152, 10 gives 40, 11 gives 12, while codes 0 and 6
    // have no answer size.
    EXPECT_EQ(dispatcherAnswerSize(2), 152u);
    EXPECT_EQ(dispatcherAnswerSize(10), 40u);
    EXPECT_EQ(dispatcherAnswerSize(11), 12u);
    EXPECT_FALSE(dispatcherAnswerSize(0));
    EXPECT_FALSE(dispatcherAnswerSize(6));
}
