/*
 * Checks the opcode table and operand encoding that the emitter writes. Each table entry's byte
 * equals its index, and its wide form is the same byte with 0x80 set; opcode_from_byte maps either
 * form back. An operand is narrow (one byte) or wide (four little-endian bytes): a parameter is
 * narrow when it fits a signed byte, a register when it fits an unsigned byte. Chunk::mark
 * reserves a header, and patch later fills it with an opcode and operands in the narrow or wide
 * form. A broken invariant raises InternalError.
 */
#include "core/emitter/opcode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/emitter/chunk.h"
#include "tests/emitter/support/disassembler.h"
#include "tests/support/internal_error.h"

namespace vaxo_core::emitter {
namespace {

using test_support::internal_error_of;

// Checking byte, code and wide_code against the loop index proves the table has no gaps, and the
// set insert proves the names are unique. With 99 entries the last byte is 0x62, so CallDyn's wide
// code is 0x62 | 0x80 = 0xE2.
TEST(OpCodeTable, BytesRunWithoutGapsAndNamesAreTheVariantNames) {
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < kOpCodeCount; ++i) {
    const OpCodeInfo& e = op_codes()[i];
    EXPECT_EQ(e.byte, i);
    EXPECT_EQ(code(e.op), i);
    EXPECT_EQ(wide_code(e.op), i | 0x80);
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
  }
  EXPECT_EQ(names.size(), 99u);
  EXPECT_EQ(name(OpCode::Noop), "Noop");
  EXPECT_EQ(name(OpCode::GetUpvalue), "GetUpvalue");
  EXPECT_EQ(name(OpCode::CallDyn), "CallDyn");
  EXPECT_EQ(code(OpCode::Func), 0x5D);
  EXPECT_EQ(wide_code(OpCode::Noop), 0x80);
  EXPECT_EQ(wide_code(OpCode::CallDyn), 0xE2);
}

TEST(OpCodeTable, ElevenCodesAreNeverWritten) {
  std::set<std::string_view> unwritten;
  for (const OpCodeInfo& e : op_codes()) {
    if (!e.written) unwritten.insert(e.name);
  }
  EXPECT_EQ(unwritten, (std::set<std::string_view>{"Noop", "Plus", "AssertInit", "ToNumber", "ToString", "Swap",
                                                   "Pick", "ItemRange", "HasDyn", "IfInit", "ElIf"}));
}

// 0xA8 is 0x28 with the wide bit set. 0x63 is one past the last code 0x62 and 0xE3 is its wide
// form, so neither maps to an opcode.
TEST(OpCodeTable, ByteLookupCoversBothForms) {
  EXPECT_EQ(opcode_from_byte(0x28), OpCode::Assign);
  EXPECT_EQ(opcode_from_byte(0xA8), OpCode::Assign);
  EXPECT_EQ(opcode_from_byte(0x63), std::nullopt);
  EXPECT_EQ(opcode_from_byte(0xE3), std::nullopt);
}

TEST(Operand, WidthBoundaries) {
  struct Row {
    std::int32_t param;
    bool wide;
    std::uint8_t narrow;
  };
  // A narrow parameter writes as its two's-complement byte, so -128 becomes 0x80 and -1 becomes
  // 0xFF. The values 128 and -129 fall outside -128..127 and need the wide form.
  for (Row row : {Row{127, false, 0x7F}, Row{-128, false, 0x80}, Row{-1, false, 0xFF}, Row{0, false, 0},
                  Row{128, true, 0}, Row{-129, true, 0}}) {
    SCOPED_TRACE(row.param);
    OpParam p(row.param);
    EXPECT_EQ(p.is_wide(), row.wide);
    if (!row.wide) {
      EXPECT_EQ(operand_code(p), row.narrow);
    }
  }
  EXPECT_FALSE(Register::make(255).is_wide());
  EXPECT_EQ(operand_code(Register::make(255)), 0xFF);
  EXPECT_TRUE(Register::make(256).is_wide());
  // A register of 128 is narrow although a parameter of 128 is not.
  EXPECT_FALSE(Register::make(128).is_wide());
  // A wide operand is four little-endian bytes. For example, 300 is 0x012C and writes as 2C 01 00
  // 00, while -1 sign-extends to four 0xFF bytes.
  EXPECT_EQ(operand_wide_code(OpParam(-1)), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(operand_wide_code(Register::make(300)), (std::array<std::uint8_t, 4>{0x2C, 0x01, 0, 0}));
}

TEST(Operand, BrokenInvariantsAreInternalErrors) {
  // A register index of 0 is rejected, and asking a wide operand for its narrow code fails.
  // internal_error_of returns the failed assertion's text.
  EXPECT_EQ(internal_error_of([] { Register::make(0); }), "assertion failed: index != 0");
  EXPECT_EQ(internal_error_of([] { operand_code(Register::make(256)); }), "assertion failed: !self.is_wide()");
  EXPECT_THROW(operand_code(OpParam(128)), InternalError);
  EXPECT_THROW(Register::make(std::size_t{1} << 32), InternalError);
  // from_size accepts sizes up to 2^31 - 1, the largest int32, and throws beyond that.
  EXPECT_THROW(OpParam::from_size(std::size_t{1} << 31), InternalError);
  EXPECT_EQ(OpParam::from_size((std::size_t{1} << 31) - 1).get(), 0x7FFFFFFF);
  EXPECT_TRUE(Register().is_empty());
}

TEST(HeaderPatching, NarrowAndWideHeadersInsertTheirOperands) {
  Chunk chunk;
  Placeholder outer = chunk.mark(OpCode::Func);
  chunk.add_code(OpCode::Freeze);
  Placeholder inner = chunk.mark(OpCode::Loop);
  chunk.add_code(OpCode::LoopEnd);
  chunk.patch(inner, OpCode::Loop, std::initializer_list<Operand>{OpParam(200)});
  chunk.add_code(OpCode::FuncEnd);
  chunk.patch(outer, OpCode::FuncVarg,
              std::initializer_list<Operand>{Register(), OpParam(1), OpParam::from_size(3)});
  // FuncVarg's empty register writes as 0. Loop's 200 exceeds a signed byte, so its header takes
  // the wide byte 0x4D | 0x80 = 0xCD followed by four operand bytes.
  std::vector<std::uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0,
                                        0x5E, 0, 1, 3,        // FuncVarg 0, 1, 3
                                        0x3D,                 // Freeze
                                        0xCD, 200, 0, 0, 0,   // wide Loop 200
                                        0x51, 0x5F};
  EXPECT_EQ(chunk.code(), expected);
  // A Placeholder is a plain value, so an arbitrary one such as Placeholder{3} can reach patch,
  // and patch must answer it with InternalError.
  EXPECT_THROW(chunk.patch(Placeholder{3}, OpCode::Loop, {}), InternalError);
}

}  // namespace
}  // namespace vaxo_core::emitter
