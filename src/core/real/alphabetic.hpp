#pragma once
// The Unicode Alphabetic property (a generated table, see
// scripts/gen-alphabetic-table).
namespace vortanix::unicode {
bool is_alphabetic(char32_t c);
}
