#pragma once

// What an NTRIP caster is spoken to with: its address, the request, the answer's head and
// chunked body, and the sourcetable's stream lines. No I/O.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ntrip://[user[:password]@]host[:port]/MOUNTPOINT, as the user types it.
struct NtripCaster
{
    static constexpr std::uint16_t kDefaultPort = 2101;

    std::string user;
    std::string password;
    std::string host; // without brackets for IPv6
    std::uint16_t port = kDefaultPort;
    std::string mountpoint; // empty: the sourcetable is wanted
};

// nullopt for a text that is no ntrip:// address or is not well formed. The user name and the
// password may be percent-encoded (%40 for '@', %3A for ':').
std::optional<NtripCaster> ParseNtripAddress(std::string_view text);
// "host:port/MOUNT" for messages and the terminal: never the user's name or password.
std::string NtripDisplayName(const NtripCaster& caster);

// The address as typed with its password, if any, shown as kPasswordMask:
// ntrip://user:•••@host/MP. Other texts come back as they are.
inline constexpr std::string_view kPasswordMask = "\u2022\u2022\u2022";
std::string MaskedNtripAddress(std::string_view text);
// What the user typed over a masked address: a password that is still the mask is `real`'s.
std::string UnmaskedNtripAddress(std::string_view typed, std::string_view real);
// The address with its mountpoint replaced (or added).
std::string WithMountpoint(std::string_view text, std::string_view mountpoint);

enum class NtripVersion
{
    V1, // HTTP/1.0 GET; the caster answers "ICY 200 OK" and the stream
    V2, // HTTP/1.1 with Ntrip-Version: Ntrip/2.0; the answer may be chunked
};

std::string Base64(std::string_view bytes);
// The GET for the caster's mountpoint, or for its sourcetable when the mountpoint is empty,
// with Basic authentication when a user is given.
std::string NtripRequest(const NtripCaster& caster, NtripVersion version);

// HTTP's chunked transfer coding, undone byte by byte: the same body however the bytes are cut.
class ChunkedDecoder
{
public:
    // Appends the body bytes of `bytes` to `body`; false once the coding is broken.
    bool Feed(std::string_view bytes, std::string& body);
    // The last (empty) chunk and its trailer have come.
    bool Ended() const { return m_state == State::Done; }

private:
    enum class State : std::uint8_t
    {
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        Trailer,
        TrailerLf,
        Done,
        Broken
    };
    State m_state = State::Size;
    std::uint64_t m_nLeft = 0;
    bool m_bDigits = false;
    bool m_bTrailerLineEmpty = true;
};

// The caster's answer: its head (a status line, and headers unless it is NTRIP 1's ICY), then
// the body, handed on as it comes and unchunked.
class NtripResponse
{
public:
    enum class Kind
    {
        Pending,      // the head is not complete yet
        Stream,       // ICY 200 OK, or HTTP 200 with a GNSS stream
        Sourcetable,  // SOURCETABLE 200 OK, or HTTP 200 with gnss/sourcetable
        Unauthorized, // 401
        NotFound,     // 404
        Refused,      // any other status
        Malformed     // not an answer an NTRIP caster gives, or a head longer than kMaxHead
    };
    static constexpr std::size_t kMaxHead = 16384;

    // Takes the next bytes; the body's, decoded, are appended to `body`.
    void Feed(std::string_view bytes, std::string& body);

    Kind GetKind() const { return m_kind; }
    // The status code and reason, "401 Unauthorized"; empty for Malformed.
    const std::string& Status() const { return m_status; }
    bool Chunked() const { return m_bChunked; }
    // The body's chunked coding broke.
    bool Broken() const { return m_bBroken; }
    // The body has ended (its last chunk, or its Content-Length).
    bool BodyEnded() const;

private:
    void ReadHead(std::string& body);

    Kind m_kind = Kind::Pending;
    std::string m_head;
    std::string m_status;
    bool m_bChunked = false;
    bool m_bBroken = false;
    std::optional<std::uint64_t> m_contentLength;
    std::uint64_t m_nBody = 0;
    ChunkedDecoder m_chunks;
};

// One STR line of a sourcetable.
struct NtripStream
{
    std::string mountpoint;
    std::string identifier;
    std::string format;        // "RTCM 3.2"
    std::string formatDetails; // "1005(10),1077(1)"
    std::string systems;       // "GPS+GLO+GAL"
    std::string country;
    double latitude = 0.0;
    double longitude = 0.0;
    bool hasPosition = false;
    bool wantsGga = false; // the caster expects the client's position
    std::optional<double> distanceM;
};

// nullopt for a line that is not an STR record with a mountpoint.
std::optional<NtripStream> ParseStrLine(std::string_view line);
// The STR lines of a sourcetable's body, up to ENDSOURCETABLE; CAS and NET lines are passed over.
std::vector<NtripStream> ParseSourcetable(std::string_view body);
// Fills each stream's distance from the position and puts the nearest first; without a
// position, the caster's order stays.
void SortByDistance(std::vector<NtripStream>& streams, std::optional<double> latitude,
                    std::optional<double> longitude);

// True for a GGA that reports a fix (quality 1 to 8): what a network caster may be sent.
bool IsGgaWithFix(std::string_view sentence);
