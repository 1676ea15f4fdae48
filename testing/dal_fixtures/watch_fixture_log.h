// The watch fixture library's log of calls, as the library keeps it and the tests read it through
// its export WatchFixtureCalls: one type on both sides, so the call through dlsym's pointer is typed.
#pragma once

#include <cstdint>

#include "kolv/data_library.h"

// One call as the library saw it.
struct WatchFixtureCall {
    char op;  // 'U' Use, 'R' Release, 'r' Read, 'w' Write
    std::int16_t type;
    const kolv::ItemRecord* record;
    char text[kolv::ITEM_TEXT_SIZE];
    char name[kolv::ITEM_TEXT_SIZE];
    std::uint32_t accessFlags;
    std::uint32_t stamp;
    std::int32_t labelCount;  // through the record's label count reference
    char documentDir[64];     // through the record's document file reference
    char currentDir[512];
    std::int64_t value;  // Read: the value given; Write: the value written (element 0)
};
struct WatchFixtureLog {
    int count;
    WatchFixtureCall calls[256];
};
