#pragma once

#include <string>
#include <string_view>

// Unpadded base64url of the given bytes.
std::string base64url(std::string_view bytes);

// Unguessable identifiers from the system's random source.
std::string randomBase64url(size_t bytes);
std::string randomHex(size_t bytes);

// base64url(SHA-256(verifier)): the S256 proof-key challenge.
std::string s256Challenge(std::string_view verifier);

// A proof-key verifier: 43 to 128 of A-Z a-z 0-9 "-" "." "_" "~".
bool isValidVerifier(std::string_view verifier);

// A challenge as the program sends it: 43 base64url characters.
bool isValidChallenge(std::string_view challenge);

// Compares without leaking where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);
