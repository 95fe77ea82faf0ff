/*
 * Parses and verifies the six-line statement that vouches for a CDN list, then applies the
 * acceptance checks. ParseListStatement splits the bytes with TakeLine into a ListStatement and
 * keeps the first five lines, as received, in signedLines. FindSigningKey hashes those lines and
 * tries each public key through one CNG ECDSA P-256 provider. CheckListStatement runs form,
 * signature, channel, digest, serial and expiry in that order and returns the first outcome that
 * fails. The URL helpers derive a companion's address from the list's, and ListCheckName turns
 * outcomes into trace text.
 */
#include "update/trust/ListSignature.h"

#include <windows.h>
#include <bcrypt.h>

#include "afx/ScopedWin.h"
#include "util/Sha256.h"

namespace {

const char kHeaderLine[] = "drel-list-statement 2";
const char kVersionOneHeaderLine[] = "drel-list-statement 1";
// Eighteen nines is below 2^63 - 1 (about 9.22e18), so value * 10 + digit in ParseDecimal cannot
// overflow, and since only digits are taken no sign is possible.
const size_t kMaxDecimalDigits = 18;  // below 2^63: no overflow, no sign
const size_t kPointBytes = 64;        // X and Y of a P-256 point
const size_t kSignatureBytes = 64;    // r and s

// Lower-case hex only: the packer writes nothing else, so nothing else is taken.
bool HexToBytes(const std::string& hex, size_t byteCount, std::string* out) {
    // The length must be exactly twice byteCount: 32 bytes need 64 digits, and 63 or 65 are
    // refused before any digit is read.
    if (hex.size() != byteCount * 2) return false;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = hex[j];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                return false;
            }
            // The first digit of a pair is the high nibble: "a3" gives 10 * 16 + 3 = 163.
            value = value * 16 + digit;
        }
        bytes.push_back(static_cast<char>(value));
    }
    *out = bytes;
    return true;
}

bool ParseDecimal(const std::string& text, int64_t* out) {
    if (text.empty() || text.size() > kMaxDecimalDigits) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    *out = value;
    return true;
}

// Takes "<field> <value>\n" from bytes at *at; false unless the line is exactly that.
bool TakeLine(const std::string& bytes, size_t* at, const char* field, std::string* value) {
    // Only LF ends a line, so a last line without LF fails. A CR before the LF stays in the value
    // and is refused later, because neither hex nor a channel may hold it.
    size_t end = bytes.find('\n', *at);
    if (end == std::string::npos) return false;
    std::string line = bytes.substr(*at, end - *at);
    std::string prefix = std::string(field) + " ";
    // A line shorter than the prefix compares unequal, so it fails here rather than reading past
    // its end.
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *value = line.substr(prefix.size());
    *at = end + 1;
    return true;
}

bool VerifyWithKey(BCRYPT_ALG_HANDLE ecdsa, const std::string& publicKey, const std::string& digest,
                   const std::string& signature) {
    std::string point;
    if (!HexToBytes(publicKey, kPointBytes, &point)) return false;
    // The blob is a BCRYPT_ECCKEY_BLOB header (P-256 public magic, 32-byte coordinates) followed
    // by X then Y. This is the layout BCRYPT_ECCPUBLIC_BLOB expects.
    std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
    BCRYPT_ECCKEY_BLOB header = {BCRYPT_ECDSA_PUBLIC_P256_MAGIC, kPointBytes / 2};
    blob.replace(0, sizeof(header), reinterpret_cast<const char*>(&header), sizeof(header));
    blob += point;
    BCRYPT_KEY_HANDLE imported = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptImportKeyPair(ecdsa, nullptr, BCRYPT_ECCPUBLIC_BLOB, &imported,
                                              reinterpret_cast<PUCHAR>(&blob[0]), static_cast<ULONG>(blob.size()),
                                              0))) {
        return false;
    }
    ScopedBcryptKey key(imported);
    // The copies exist because the CNG call takes non-const PUCHAR pointers while the arguments
    // are const.
    std::string digestCopy = digest;
    std::string signatureCopy = signature;
    return BCRYPT_SUCCESS(::BCryptVerifySignature(key.Get(), nullptr, reinterpret_cast<PUCHAR>(&digestCopy[0]),
                                                  static_cast<ULONG>(digestCopy.size()),
                                                  reinterpret_cast<PUCHAR>(&signatureCopy[0]),
                                                  static_cast<ULONG>(signatureCopy.size()), 0));
}

}  // namespace

bool IsValidChannel(const std::string& text) {
    if (text.empty() || text.size() > kMaxChannelLength) return false;
    for (char c : text) {
        if (c < '!' || c > '~') return false;
    }
    return true;
}

bool ParseListStatement(const std::string& bytes, ListStatement* out) {
    const std::string header = std::string(kHeaderLine) + "\n";
    // Input shorter than the header compares unequal and is refused.
    if (bytes.compare(0, header.size(), header) != 0) return false;
    size_t at = header.size();
    std::string digestHex, serialText, expiresText, signatureHex;
    ListStatement parsed;
    if (!TakeLine(bytes, &at, "channel", &parsed.channel) || !TakeLine(bytes, &at, "sha256", &digestHex) ||
        !TakeLine(bytes, &at, "serial", &serialText) || !TakeLine(bytes, &at, "expires", &expiresText)) {
        return false;
    }
    // This is taken before the signature line is read, so the signed bytes are exactly the five
    // lines as received, LFs included.
    parsed.signedLines = bytes.substr(0, at);
    // at must reach the end: any byte after the signature line's LF makes the statement malformed.
    if (!TakeLine(bytes, &at, "signature", &signatureHex) || at != bytes.size()) return false;
    if (!IsValidChannel(parsed.channel) || !HexToBytes(digestHex, 32, &parsed.listDigest) ||
        !ParseDecimal(serialText, &parsed.serial) || !ParseDecimal(expiresText, &parsed.expires) ||
        !HexToBytes(signatureHex, kSignatureBytes, &parsed.signature)) {
        return false;
    }
    *out = parsed;
    return true;
}

bool FindSigningKey(const ListStatement& statement, const std::vector<std::string>& publicKeys, std::string* key) {
    if (publicKeys.empty() || statement.signature.size() != kSignatureBytes) return false;
    std::string digest;
    // The signature is verified over this SHA-256 of signedLines. No padding info is passed, as
    // ECDSA takes none.
    if (!Sha256Of(statement.signedLines, &digest)) return false;
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&opened, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
        return false;
    }
    ScopedBcryptAlgorithm ecdsa(opened);
    // Keys are tried in the order given, and the first that verifies is returned.
    for (const std::string& candidate : publicKeys) {
        if (VerifyWithKey(ecdsa.Get(), candidate, digest, statement.signature)) {
            *key = candidate;
            return true;
        }
    }
    return false;
}

ListCheck CheckListStatement(const std::string& listBytes, const std::string& statementBytes,
                             const std::vector<std::string>& publicKeys, const std::string& channel,
                             int64_t highestSerial, int64_t now, AcceptedStatement* accepted) {
    if (statementBytes.empty()) return ListCheck::MissingStatement;
    const std::string versionOne = std::string(kVersionOneHeaderLine) + "\n";
    // This test comes before parsing, so a version-1 statement reports NoChannel instead of
    // Malformed.
    if (statementBytes.compare(0, versionOne.size(), versionOne) == 0) return ListCheck::NoChannel;
    ListStatement statement;
    if (!ParseListStatement(statementBytes, &statement)) return ListCheck::Malformed;
    std::string key;
    // The signature is checked before the channel, so an unsigned statement naming another channel
    // reports BadSignature, not OtherChannel.
    if (!FindSigningKey(statement, publicKeys, &key)) return ListCheck::BadSignature;
    if (statement.channel != channel) return ListCheck::OtherChannel;
    std::string digest;
    if (!ListDigestOf(listBytes, &digest) || digest != statement.listDigest) return ListCheck::ListChanged;
    // An equal serial passes, so the list accepted last can be accepted again.
    if (statement.serial < highestSerial) return ListCheck::RolledBack;
    // expires is the first refused second: with expires 1000, now 999 passes and now 1000 gives
    // Expired.
    if (now >= statement.expires) return ListCheck::Expired;
    accepted->serial = statement.serial;
    accepted->key = key;
    return ListCheck::Accepted;
}

bool ListDigestOf(const std::string& listBytes, std::string* digest) {
    const std::string bom = "\xEF\xBB\xBF";
    // A list starting EF BB BF is hashed from its fourth byte, so adding or dropping a BOM keeps
    // the digest.
    size_t skip = listBytes.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    return Sha256Of(listBytes.data() + skip, listBytes.size() - skip, digest);
}

std::wstring CompanionUrlFor(const std::wstring& listUrl, const wchar_t* suffix) {
    // The suffix goes before the first '?' or '#': "a/list.txt?v=3" gives "a/list.txt.sig?v=3".
    size_t pathEnd = listUrl.find_first_of(L"?#");
    if (pathEnd == std::wstring::npos) return listUrl + suffix;
    return listUrl.substr(0, pathEnd) + suffix + listUrl.substr(pathEnd);
}

std::wstring StatementUrlFor(const std::wstring& listUrl) { return CompanionUrlFor(listUrl, L".sig"); }

const wchar_t* ListCheckName(ListCheck check) {
    switch (check) {
        case ListCheck::Accepted: return L"accepted";
        case ListCheck::MissingStatement: return L"no statement";
        case ListCheck::Malformed: return L"malformed statement";
        case ListCheck::BadSignature: return L"signature not by a built-in key";
        case ListCheck::ListChanged: return L"list differs from its statement";
        case ListCheck::RolledBack: return L"serial below one accepted before";
        case ListCheck::Expired: return L"statement expired";
        case ListCheck::SerialUnreadable: return L"accepted serials unreadable";
        case ListCheck::OtherChannel: return L"statement for another channel";
        case ListCheck::NoChannel: return L"version-1 statement names no channel";
    }
    // Reached only for a value outside the named outcomes, such as a cast integer.
    return L"?";
}
