/*
 * Encodes bytes as URL-safe text, draws random identifiers and handles the texts of a proof-key
 * exchange. Random bytes come from OpenSSL and leave as base64url or hex, so an identifier can go
 * into a URL unescaped. The challenge runs the same encoder over a SHA-256 digest. No state is
 * kept between calls.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

std::string base64url(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters for three bytes, rounded up: 32 bytes give (128 + 2) / 3 = 43.
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  // One byte left over gives two characters and two bytes give three, the spare low bits being
  // zero; no "=" follows.
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
  }
  return out;
}

static std::string randomBytes(size_t count) {
  std::vector<unsigned char> buf(count);
  // Throws on failure, so that no caller goes on with the zero-filled buffer as its identifier.
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("no random bytes");
  return std::string(buf.begin(), buf.end());
}

std::string randomBase64url(size_t bytes) { return base64url(randomBytes(bytes)); }

std::string randomHex(size_t bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string raw = randomBytes(bytes), out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string s256Challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

static bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool isValidVerifier(std::string_view v) {
  if (v.size() < 43 || v.size() > 128) return false;
  for (char c : v)
    if (!isAlnum(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
  return true;
}

bool isValidChallenge(std::string_view c) {
  // A 32-byte digest encodes to exactly 43 characters, which is what s256Challenge returns.
  if (c.size() != 43) return false;
  for (char ch : c)
    if (!isAlnum(ch) && ch != '-' && ch != '_') return false;
  return true;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths, so the size is compared first; only the content is compared
  // in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
