// NTRIP without sockets: caster addresses, requests, answers cut at every byte, chunked
// bodies, sourcetable lines, and the GGA a caster may be sent.
#include "net/NtripProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct AddressRow
{
    const char* text;
    bool ok;
    const char* user;
    const char* password;
    const char* host;
    std::uint16_t port;
    const char* mountpoint;
};

class NtripAddressTest : public ::testing::TestWithParam<AddressRow>
{
};

TEST_P(NtripAddressTest, Parsed)
{
    const AddressRow& row = GetParam();
    const auto caster = ParseNtripAddress(row.text);
    ASSERT_EQ(caster.has_value(), row.ok) << row.text;
    if (!row.ok)
        return;
    EXPECT_EQ(caster->user, row.user);
    EXPECT_EQ(caster->password, row.password);
    EXPECT_EQ(caster->host, row.host);
    EXPECT_EQ(caster->port, row.port);
    EXPECT_EQ(caster->mountpoint, row.mountpoint);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NtripAddressTest,
    ::testing::Values(AddressRow{"ntrip://rtk2go.com/BNDM", true, "", "", "rtk2go.com", 2101, "BNDM"},
                      AddressRow{"NTRIP://me:secret@caster.example:2102/MOUNT1", true, "me", "secret", "caster.example",
                                 2102, "MOUNT1"},
                      AddressRow{"ntrip://me@host/M", true, "me", "", "host", 2101, "M"},
                      AddressRow{"ntrip://a%40b.org:p%3Ax@host/M", true, "a@b.org", "p:x", "host", 2101, "M"},
                      AddressRow{"ntrip://u:p@ss@host/M", true, "u", "p@ss", "host", 2101, "M"},
                      AddressRow{"ntrip://[::1]:2103/M", true, "", "", "::1", 2103, "M"},
                      AddressRow{"ntrip://host:2101/", true, "", "", "host", 2101, ""},
                      AddressRow{"ntrip://host", true, "", "", "host", 2101, ""},
                      AddressRow{"  ntrip://host/M  ", true, "", "", "host", 2101, "M"},
                      AddressRow{"http://host/M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip:///M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://host:0/M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://host:70000/M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://ho st/M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://host/M/N", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://:pw@host/M", false, "", "", "", 0, ""},
                      AddressRow{"ntrip://u:%4@host/M", false, "", "", "", 0, ""}));

TEST(NtripAddress, DisplayNameHasNoCredentials)
{
    const auto caster = ParseNtripAddress("ntrip://me:hunter2@[::1]:2102/BNDM");
    ASSERT_TRUE(caster);
    EXPECT_EQ(NtripDisplayName(*caster), "[::1]:2102/BNDM");
}

// The form's field: the password shown as the mask, given back from the real address when the
// user edits around it, and the mountpoint the list chose put in place.
TEST(NtripAddress, PasswordMaskedUnmaskedAndMountpointReplaced)
{
    const std::string mask(kPasswordMask);
    const struct
    {
        const char* real;
        std::string masked;
    } rows[] = {
        {"ntrip://me:hunter2@caster.example:2102/BNDM", "ntrip://me:" + mask + "@caster.example:2102/BNDM"},
        {"  NTRIP://me:p@ss:w@rd@[::1]/MP", "  NTRIP://me:" + mask + "@[::1]/MP"},
        {"ntrip://me@caster.example/BNDM", "ntrip://me@caster.example/BNDM"},
        {"ntrip://me:@caster.example/BNDM", "ntrip://me:@caster.example/BNDM"},
        {"ntrip://caster.example/A@B:C", "ntrip://caster.example/A@B:C"},
        {"tcp://me:secret@host:1", "tcp://me:secret@host:1"},
        {"", ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.real);
        EXPECT_EQ(MaskedNtripAddress(row.real), row.masked);
        // Edited as shown, the address is the real one again.
        EXPECT_EQ(UnmaskedNtripAddress(row.masked, row.real), row.real);
    }
    // A changed host or mountpoint keeps the password; a password typed anew wins.
    const std::string real = "ntrip://me:hunter2@old.example/OLD";
    EXPECT_EQ(UnmaskedNtripAddress("ntrip://me:" + mask + "@new.example:2103/NEW", real),
              "ntrip://me:hunter2@new.example:2103/NEW");
    EXPECT_EQ(UnmaskedNtripAddress("ntrip://me:fresh@old.example/OLD", real), "ntrip://me:fresh@old.example/OLD");
    EXPECT_EQ(UnmaskedNtripAddress("ntrip://me:" + mask + "@x/Y", "ntrip://x/Y"), "ntrip://me:" + mask + "@x/Y");

    EXPECT_EQ(WithMountpoint("ntrip://me:pw@caster.example", "NEAR"), "ntrip://me:pw@caster.example/NEAR");
    EXPECT_EQ(WithMountpoint("ntrip://me:pw@caster.example:2102/ ", "NEAR"), "ntrip://me:pw@caster.example:2102/NEAR");
    EXPECT_EQ(WithMountpoint("ntrip://me:p/w@caster.example/OLD", "NEW"), "ntrip://me:p/NEW");
    EXPECT_EQ(WithMountpoint("ntrip://caster.example/OLD", "NEW"), "ntrip://caster.example/NEW");
    EXPECT_EQ(WithMountpoint("gpsd://host", "NEW"), "gpsd://host");
}

TEST(Base64, KnownVectors)
{
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"user:pass", "dXNlcjpwYXNz"},
        {"\xff\xfe", "//4="}};
    for (const auto& [in, out] : rows)
        EXPECT_EQ(Base64(in), out) << in;
}

TEST(NtripRequest, VersionOneAndTwo)
{
    const auto caster = ParseNtripAddress("ntrip://user:pass@caster.example:2101/BNDM");
    ASSERT_TRUE(caster);
    const std::string one = NtripRequest(*caster, NtripVersion::V1);
    EXPECT_TRUE(one.starts_with("GET /BNDM HTTP/1.0\r\n")) << one;
    EXPECT_NE(one.find("\r\nAuthorization: Basic dXNlcjpwYXNz\r\n"), std::string::npos) << one;
    EXPECT_NE(one.find("\r\nUser-Agent: NTRIP "), std::string::npos) << one;
    EXPECT_EQ(one.find("Ntrip-Version"), std::string::npos) << one;
    EXPECT_TRUE(one.ends_with("\r\n\r\n"));

    const std::string two = NtripRequest(*caster, NtripVersion::V2);
    EXPECT_TRUE(two.starts_with("GET /BNDM HTTP/1.1\r\n")) << two;
    EXPECT_NE(two.find("\r\nNtrip-Version: Ntrip/2.0\r\n"), std::string::npos) << two;
    EXPECT_NE(two.find("\r\nHost: caster.example:2101\r\n"), std::string::npos) << two;
    EXPECT_TRUE(two.ends_with("\r\n\r\n"));

    NtripCaster anonymous = *caster;
    anonymous.user.clear();
    anonymous.mountpoint.clear();
    const std::string table = NtripRequest(anonymous, NtripVersion::V1);
    EXPECT_TRUE(table.starts_with("GET / HTTP/1.0\r\n")) << table;
    EXPECT_EQ(table.find("Authorization"), std::string::npos) << table;
}

struct AnswerRow
{
    std::string name;
    std::string bytes;
    NtripResponse::Kind kind;
    std::string status;
    std::string body;
    bool ended;
};

const std::string kFrame = std::string("\xD3\x00\x03\x41\x23\x45\x01\x02\x03", 9);

std::vector<AnswerRow> AnswerRows()
{
    using K = NtripResponse::Kind;
    return {
        {"Ntrip1Stream", "ICY 200 OK\r\n" + kFrame + kFrame, K::Stream, "200 OK", kFrame + kFrame, false},
        {"Ntrip2Plain",
         "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/data\r\n\r\n" + kFrame, K::Stream,
         "200 OK", kFrame, false},
        {"Ntrip2Chunked",
         "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + kFrame.substr(0, 4) +
             "\r\n5;x=y\r\n" + kFrame.substr(4) + "\r\n",
         K::Stream, "200 OK", kFrame, false},
        {"Ntrip2ChunkedEnds",
         "HTTP/1.1 200 OK\r\ntransfer-encoding:  Chunked\r\n\r\n9\r\n" + kFrame + "\r\n0\r\nX-Trailer: 1\r\n\r\nafter",
         K::Stream, "200 OK", kFrame, true},
        {"Ntrip1Table",
         "SOURCETABLE 200 OK\r\nServer: caster\r\nContent-Type: text/plain\r\nContent-Length: 26\r\n\r\n"
         "STR;MNT;\r\nENDSOURCETABLE\r\nextra",
         K::Sourcetable, "200 OK", "STR;MNT;\r\nENDSOURCETABLE\r\n", true},
        {"Ntrip2Table",
         "HTTP/1.1 200 OK\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;A;\r\n", K::Sourcetable, "200 OK",
         "STR;A;\r\n", false},
        {"Unauthorized1", "HTTP/1.0 401 Unauthorized\r\n\r\n", K::Unauthorized, "401 Unauthorized", "", false},
        {"Unauthorized2",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"/BNDM\"\r\n\r\n", K::Unauthorized,
         "401 Unauthorized", "", false},
        {"UnauthorizedLineAlone", "HTTP/1.0 401 Unauthorized\r\n", K::Unauthorized, "401 Unauthorized", "", false},
        {"NotFound2", "HTTP/1.1 404 Not Found\r\n\r\n", K::NotFound, "404 Not Found", "", false},
        {"Forbidden", "HTTP/1.1 403 Forbidden\n\n", K::Refused, "403 Forbidden", "", false},
        {"IcyRefused", "ICY 401 Unauthorized\r\n\r\n", K::Unauthorized, "401 Unauthorized", "", false},
        {"NotACaster", "SSH-2.0-OpenSSH_9.2\r\n", K::Malformed, "", "", false},
        {"NoCode", "HTTP/1.1 OK\r\n\r\n", K::Malformed, "", "", false},
    };
}

class NtripAnswerTest : public ::testing::TestWithParam<AnswerRow>
{
};

void ExpectAnswer(const AnswerRow& row, const std::vector<std::string_view>& pieces, const std::string& how)
{
    NtripResponse response;
    std::string body;
    for (std::string_view piece : pieces)
        response.Feed(piece, body);
    EXPECT_EQ(response.GetKind(), row.kind) << how;
    EXPECT_EQ(response.Status(), row.status) << how;
    EXPECT_EQ(body, row.body) << how;
    EXPECT_FALSE(response.Broken()) << how;
    EXPECT_EQ(response.BodyEnded(), row.ended) << how;
}

TEST_P(NtripAnswerTest, SameWhereverCut)
{
    const AnswerRow& row = GetParam();
    const std::string_view all(row.bytes);
    ExpectAnswer(row, {all}, "whole");
    for (std::size_t cut = 0; cut <= all.size(); ++cut)
        ExpectAnswer(row, {all.substr(0, cut), all.substr(cut)}, "cut at " + std::to_string(cut));
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < all.size(); ++i)
        bytes.push_back(all.substr(i, 1));
    ExpectAnswer(row, bytes, "byte by byte");
}

INSTANTIATE_TEST_SUITE_P(Rows, NtripAnswerTest, ::testing::ValuesIn(AnswerRows()),
                         [](const auto& info) { return info.param.name; });

TEST(NtripAnswer, HeadWithoutEndIsBounded)
{
    NtripResponse response;
    std::string body;
    response.Feed("HTTP/1.1 200 OK\r\n", body);
    EXPECT_EQ(response.GetKind(), NtripResponse::Kind::Pending);
    response.Feed(std::string(NtripResponse::kMaxHead, 'x'), body);
    EXPECT_EQ(response.GetKind(), NtripResponse::Kind::Malformed);
}

struct ChunkRow
{
    std::string name;
    std::string coded;
    std::string body;
    bool ok;
    bool ended;
};

class ChunkedTest : public ::testing::TestWithParam<ChunkRow>
{
};

TEST_P(ChunkedTest, EveryCut)
{
    const ChunkRow& row = GetParam();
    for (std::size_t cut = 0; cut <= row.coded.size(); ++cut)
    {
        ChunkedDecoder decoder;
        std::string body;
        const bool first = decoder.Feed(std::string_view(row.coded).substr(0, cut), body);
        const bool second = decoder.Feed(std::string_view(row.coded).substr(cut), body);
        EXPECT_EQ(first && second, row.ok) << "cut at " << cut;
        if (row.ok)
        {
            EXPECT_EQ(body, row.body) << "cut at " << cut;
        }
        EXPECT_EQ(decoder.Ended(), row.ended) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChunkedTest,
    ::testing::Values(ChunkRow{"OneChunk", "5\r\nhello\r\n", "hello", true, false},
                      ChunkRow{"HexSizes", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n",
                               "0123456789abcdefghij", true, true},
                      ChunkRow{"BinaryWithCrLfInside", std::string("4\r\n\r\n\0\xD3\r\n", 9),
                               std::string("\r\n\0\xD3", 4), true, false},
                      ChunkRow{"Extension", "3;name=value\r\nabc\r\n", "abc", true, false},
                      ChunkRow{"Trailer", "1\r\nz\r\n0\r\nA: b\r\nC: d\r\n\r\n", "z", true, true},
                      ChunkRow{"NotHex", "g\r\nabc\r\n", "", false, false},
                      ChunkRow{"DataTooLong", "2\r\nabc\r\n", "", false, false},
                      ChunkRow{"NoSize", "\r\nabc\r\n", "", false, false}),
    [](const auto& info) { return info.param.name; });

struct StrRow
{
    const char* line;
    bool ok;
    const char* mountpoint;
    const char* identifier;
    const char* format;
    const char* systems;
    double latitude;
    double longitude;
    bool hasPosition;
    bool wantsGga;
};

class StrLineTest : public ::testing::TestWithParam<StrRow>
{
};

TEST_P(StrLineTest, Parsed)
{
    const StrRow& row = GetParam();
    const auto stream = ParseStrLine(row.line);
    ASSERT_EQ(stream.has_value(), row.ok) << row.line;
    if (!row.ok)
        return;
    EXPECT_EQ(stream->mountpoint, row.mountpoint);
    EXPECT_EQ(stream->identifier, row.identifier);
    EXPECT_EQ(stream->format, row.format);
    EXPECT_EQ(stream->systems, row.systems);
    EXPECT_EQ(stream->hasPosition, row.hasPosition);
    if (row.hasPosition)
    {
        EXPECT_DOUBLE_EQ(stream->latitude, row.latitude);
        EXPECT_DOUBLE_EQ(stream->longitude, row.longitude);
    }
    EXPECT_EQ(stream->wantsGga, row.wantsGga);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StrLineTest,
    ::testing::Values(
        StrRow{"STR;BNDM;Bundaberg;RTCM 3.2;1005(10),1077(1),1087(1);2;GPS+GLO;AUSCORS;AUS;-24.87;152.35;0;0;"
               "Trimble;none;B;N;9600;\r",
               true, "BNDM", "Bundaberg", "RTCM 3.2", "GPS+GLO", -24.87, 152.35, true, false},
        StrRow{"STR;VRS01;Net;RTCM 3.1;;2;GPS;NET;DEU;50.1;8.6;1;1;sNTRIP;none;B;Y;2400;", true, "VRS01", "Net",
               "RTCM 3.1", "GPS", 50.1, 8.6, true, true},
        StrRow{"STR;EAST;E;RTCM 3;;2;GPS;N;USA;40.0;285.5;0;", true, "EAST", "E", "RTCM 3", "GPS", 40.0, -74.5, true,
               false},
        StrRow{"STR;MNT;", true, "MNT", "", "", "", 0, 0, false, false},
        StrRow{"STR;BAD;x;RTCM 3;;2;GPS;N;X;north;east;0", true, "BAD", "x", "RTCM 3", "GPS", 0, 0, false, false},
        StrRow{"CAS;rtk2go.com;2101;RTK2go;SNIP;0;USA;0.00;0.00;", false, "", "", "", "", 0, 0, false, false},
        StrRow{"NET;SNIP;RTK2go;B;N;;;;", false, "", "", "", "", 0, 0, false, false},
        StrRow{"STR;;nomount", false, "", "", "", "", 0, 0, false, false},
        StrRow{"", false, "", "", "", "", 0, 0, false, false}));

TEST(Sourcetable, NearestFirstAndUnplacedLast)
{
    const std::string body = "CAS;caster;2101;C;O;0;DEU;0;0;\r\n"
                             "STR;FAR;Far;RTCM 3.2;;2;GPS;N;AUS;-33.9;151.2;0;\r\n"
                             "STR;NOWHERE;;RTCM 3.2;;2;GPS;N;;;;0;\r\n"
                             "STR;NEAR;Near;RTCM 3.2;;2;GPS;N;DEU;52.6;13.4;1;\r\n"
                             "STR;MID;Mid;RTCM 3.2;;2;GPS;N;FRA;48.8;2.3;0;\r\n"
                             "ENDSOURCETABLE\r\n"
                             "STR;AFTER;;;;;;;;1;1;0;\r\n";
    std::vector<NtripStream> streams = ParseSourcetable(body);
    ASSERT_EQ(streams.size(), 4u);
    EXPECT_EQ(streams[0].mountpoint, "FAR") << "the caster's order without a position";
    SortByDistance(streams, std::nullopt, std::nullopt);
    EXPECT_EQ(streams[0].mountpoint, "FAR");
    EXPECT_FALSE(streams[0].distanceM);

    SortByDistance(streams, 52.52, 13.40); // Berlin
    std::vector<std::string> order;
    for (const NtripStream& s : streams)
        order.push_back(s.mountpoint);
    EXPECT_EQ(order, (std::vector<std::string>{"NEAR", "MID", "FAR", "NOWHERE"}));
    ASSERT_TRUE(streams[0].distanceM);
    EXPECT_NEAR(*streams[0].distanceM, 8900.0, 100.0);          // 0.08 degrees of latitude
    EXPECT_NEAR(*streams[1].distanceM / 1000.0, 878.0, 10.0);   // Berlin to Paris
    EXPECT_FALSE(streams[3].distanceM);
}

TEST(Gga, OnlyWithAFixIsSent)
{
    const std::pair<const char*, bool> rows[] = {
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n", true},
        {"$GNGGA,123519,4807.038,N,01131.000,E,4,08,0.9,545.4,M,46.9,M,,*5C\r\n", true},
        {"$GPGGA,123519,,,,,0,00,99.9,,M,,M,,*7C\r\n", false},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n", false}, // checksum
        {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n", false},
        {"", false},
    };
    for (const auto& [sentence, sent] : rows)
        EXPECT_EQ(IsGgaWithFix(sentence), sent) << sentence;
}

} // namespace
