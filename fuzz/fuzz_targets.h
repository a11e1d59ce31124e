#pragma once

// The fuzz targets: each takes one input, runs a part of the program on it
// and checks properties that must hold for every input. A failed check
// prints what failed and aborts, so both libFuzzer and the replay test in the
// ordinary test suite (tests/fuzz) report it. The same functions serve both;
// fuzz_main.cpp only wraps one of them for libFuzzer.

#include <cstddef>
#include <cstdint>

namespace fuzz {

// The INI reader and writer: an unchanged file comes back byte for byte; a
// write changes its key and nothing else.
int Profile(const uint8_t* data, size_t size);
// Text to number, against a plain reference conversion.
int Number(const uint8_t* data, size_t size);
// The site file reader, and the URL split of every entry it gives.
int Sites(const uint8_t* data, size_t size);
// The HTTP probe reading a response from a real loopback server, delivered
// whole or in pieces.
int Response(const uint8_t* data, size_t size);
// The proxy value of the environment (and a no_proxy list): a proxy or a
// notice, never an error, never a usable proxy without a host and a port.
int Proxy(const uint8_t* data, size_t size);
// The response framing decoder alone: whole and split feeds agree.
int Framing(const uint8_t* data, size_t size);
// The site URL parser, and the probe taking what it gives.
int SiteUrl(const uint8_t* data, size_t size);

struct TTarget {
  const char* Name;  // also the folder of its inputs under fuzz/corpus and fuzz/crashes
  int (*Run)(const uint8_t* data, size_t size);
};
inline constexpr TTarget kTargets[] = {
    {"profile", Profile}, {"number", Number},   {"sites", Sites},      {"response", Response},
    {"proxy", Proxy},     {"framing", Framing}, {"site_url", SiteUrl},
};

// Prints the failed property and aborts when ok is false.
void Check(bool ok, const char* what);

}  // namespace fuzz
