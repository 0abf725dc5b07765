// The requests of both ports read from what a connection has sent so far.
#include <gtest/gtest.h>

#include "updserver/requests.h"

using namespace kmx::updserver;

namespace
{

using S = RequestState;

// Each input is parsed whole by parseUpdateRequest. A prefix of a valid request must come back
// Incomplete, and a byte that no request can have at that place makes it Bad at once. So
// "Get_FW,type=" still waits for digits, while "type=1x", "type=-1", "(486)", a lower-case
// "getfile" and a lone zero byte are refused without waiting for more.
TEST(UpdateRequests, CompleteHalfAndBad)
{
    using K = UpdateRequest::Kind;
    // One expected outcome. Kind, type and name are checked in every case, so Incomplete and Bad
    // results must leave them at None, 0 and empty.
    struct Case {
        std::string in;
        S state;
        K kind;
        unsigned type;
        std::string name;
    };
    const Case cases[] = {
        {"Get_FW,type=10", S::Complete, K::Firmware, 10, ""},
        {"Get_FW,type=255", S::Complete, K::Firmware, 255, ""},
        {"Get_FW,type=", S::Incomplete, K::None, 0, ""},
        {"Get_F", S::Incomplete, K::None, 0, ""},
        {"", S::Incomplete, K::None, 0, ""},
        {"Get_FW,type=1x", S::Bad, K::None, 0, ""},
        {"Get_FW,type=-1", S::Bad, K::None, 0, ""},
        {"Get_CONFUPD:KMX232(485)#", S::Complete, K::Release, 0, ""},
        {"Get_CONFUPD:KMX232(48", S::Incomplete, K::None, 0, ""},
        {"Get_CONFUPD:KMX232(486)#", S::Bad, K::None, 0, ""},
        {"GetFile=KMX_fw3_0007.0013.bin#", S::Complete, K::File, 0, "KMX_fw3_0007.0013.bin"},
        {"GetFile=a/b#", S::Complete, K::File, 0, "a/b"}, // judged by the catalogue
        {"GetFile=KMX", S::Incomplete, K::None, 0, ""},
        {"GetFile=" + std::string(256, 'a'), S::Bad, K::None, 0, ""},
        {"getfile=x#", S::Bad, K::None, 0, ""},
        {std::string("\0", 1), S::Bad, K::None, 0, ""},
    };
    // "a/b" is parsed as a complete file request: the parser only splits out the name, and which
    // names are served is decided later.
    for (const Case& c : cases) {
        const UpdateRequest r = parseUpdateRequest(c.in);
        EXPECT_EQ(r.state, c.state) << c.in;
        EXPECT_EQ(r.kind, c.kind) << c.in;
        EXPECT_EQ(r.type, c.type) << c.in;
        EXPECT_EQ(r.name, c.name) << c.in;
        // A problem text is required for Bad results only, and it must be empty for Complete and
        // Incomplete ones.
        EXPECT_EQ(r.problem.empty(), c.state != S::Bad) << c.in;
    }
}

// Configuration requests also report length, the count of header bytes consumed, so the caller
// knows where upload data begins. For "file#350000000000011#2048#CV" that is 5 + 15 + 1 + 4 + 1 =
// 26, and the trailing "CV" is left for the payload. A size of 66048 passes, while 66049 and 0 are
// Bad.
TEST(ConfigRequests, CompleteHalfAndBad)
{
    using K = ConfigRequest::Kind;
    // For Bad and Incomplete cases imei, size and length are all expected to stay empty or zero.
    struct Case {
        std::string in;
        S state;
        K kind;
        std::string imei;
        std::uint64_t size;
        std::size_t length;
    };
    const Case cases[] = {
        {"file#350000000000011#2048#CV", S::Complete, K::Upload, "350000000000011", 2048, 26},
        {"file#1#66048#", S::Complete, K::Upload, "1", 66048, 13},
        {"file#1#66049#", S::Bad, K::None, "", 0, 0},
        {"file#1#0#", S::Bad, K::None, "", 0, 0},
        {"file#350000000000011#20", S::Incomplete, K::None, "", 0, 0},
        {"file#350000000000011#2x", S::Bad, K::None, "", 0, 0},
        {"file#35000000000001", S::Incomplete, K::None, "", 0, 0},
        {"file#3500000000000110#5#", S::Bad, K::None, "", 0, 0},
        {"file#..#5#", S::Bad, K::None, "", 0, 0},
        {"file#" + std::string(300, '1'), S::Bad, K::None, "", 0, 0},
        {"fil", S::Incomplete, K::None, "", 0, 0},
        {"download#350000000000011#", S::Complete, K::Download, "350000000000011", 0, 25},
        {"download#3500", S::Incomplete, K::None, "", 0, 0},
        {"download#a/b#", S::Bad, K::None, "", 0, 0},
        {"download##", S::Bad, K::None, "", 0, 0},
        {"download#" + std::string(84, '1'), S::Bad, K::None, "", 0, 0},
        {"endtransfer#", S::Complete, K::EndTransfer, "", 0, 12},
        {"EndTransfer", S::Bad, K::None, "", 0, 0},
    };
    for (const Case& c : cases) {
        const ConfigRequest r = parseConfigRequest(c.in);
        EXPECT_EQ(r.state, c.state) << c.in;
        EXPECT_EQ(r.kind, c.kind) << c.in;
        EXPECT_EQ(r.imei, c.imei) << c.in;
        EXPECT_EQ(r.size, c.size) << c.in;
        EXPECT_EQ(r.length, c.length) << c.in;
    }
    // The site key and the version ride in the key field.
    ConfigRequest r = parseConfigRequest("download#350000000000011:Site-Key.2024,3#");
    EXPECT_EQ(r.state, S::Complete);
    EXPECT_EQ(r.siteKey, "Site-Key.2024");
    EXPECT_EQ(r.version, 3u);
    r = parseConfigRequest("file#350000000000011:Site-Key.2024#5#");
    EXPECT_EQ(r.state, S::Complete);
    EXPECT_EQ(r.imei, "350000000000011");
    EXPECT_EQ(r.siteKey, "Site-Key.2024");
    // A version suffix is refused on an upload, though the same key field is accepted on a
    // download. A site key as short as "short" is refused.
    EXPECT_EQ(parseConfigRequest("file#350000000000011:Site-Key.2024,2#5#").state, S::Bad);
    EXPECT_EQ(parseConfigRequest("download#350000000000011:short#").state, S::Bad);
}

} // namespace
