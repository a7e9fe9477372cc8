// Numeric IPv4 and IPv6 text, parsed one way for every setting and every
// connection. Dotted IPv4:
// the centre's address of a client and the centre's permitted reader.
#pragma once
#include <cstddef>
#include <cstdint>

// Strict dotted-quad parser: exactly four decimal parts of 1 to 3 digits, each
// 0..255, no leading zero (other parsers read "010" as octal, so an address
// setting must not be ambiguous), no sign, space or trailing text. Reads at
// most maxLength bytes; the text ends at its zero byte or at maxLength.
// Gives the address in network byte order; *addrNet is untouched on failure.
bool parseIpv4(const char* text, size_t maxLength, uint32_t* addrNet);

// Strict numeric IPv6 parser: eight groups of 1 to 4 hex digits separated by
// ':', one "::" standing for one or more zero groups, optionally ending in a
// dotted IPv4 address (::ffff:192.0.2.1). No brackets, zone ("%eth0"), space
// or trailing text. The text ends at its zero byte or at maxLength. Gives the
// 16 address bytes; out is untouched on failure.
bool parseIpv6(const char* text, size_t maxLength, uint8_t out[16]);
