// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderHarness.h"
#include "MessageCuts.h"

namespace {

using binex_test::Bytes;
using binex_test::EOrder;
using binex_test::ExpectSubrecordLine;
using binex_test::SDecoderHarness;
using binex_test::SReceiverState;
using binex_test::SSubrecordCase;
using Lines = std::vector<std::string>;

// Builds receiver state messages, decodes them as record 0x7d and compares the text with expected
// lines. The low five bits of the first flag byte decide both which text is taken from kBitSet or
// kBitClear and which quantities follow in the message. Bit 7 announces further flag bytes, which
// are read before the quantities but leave no text of their own. The tests cover a full record,
// chosen flag combinations, the subrecord line alone and messages cut short.
constexpr EOrder kOrders[] = {EOrder::Little, EOrder::Big};

// Indexed by bit number. Some entries end in a blank and others do not, and the comparison is
// exact, so the blanks must be kept.
const char* const kBitSet[5] = {
    "  bit 0 = 1: receiver internal temperature",
    "  bit 1 = 1: receiver primary external power supply voltage ",
    "  bit 2 = 1: receiver secondary external power supply voltage",
    "  bit 3 = 1: receiver primary internal battery power supply voltage ",
    "  bit 4 = 1: receiver secondary internal battery power supply voltage",
};
// The counterparts for clear bits, in the same order. The blanks at the end do not match kBitSet
// throughout: the entry for bit 2 has one here but not there.
const char* const kBitClear[5] = {
    "  bit 0 = 0: no receiver internal temperature",
    "  bit 1 = 0: no receiver primary external power supply voltage ",
    "  bit 2 = 0: no receiver secondary external power supply voltage ",
    "  bit 3 = 0: no receiver primary internal battery power supply voltage ",
    "  bit 4 = 0: no receiver secondary internal battery power supply voltage",
};

TEST(ReceiverState, WholeRecordGivesTheSameLinesInBothByteOrders) {
    SReceiverState st;
    st.ulMinutes = 1000000;
    st.usMilliseconds = 999;
    // 0x1f sets bits 0 to 4 and leaves bit 7 clear, so the temperature and the four voltages
    // follow directly, without further flag bytes.
    st.byFlags = 0x1f;
    // The temperature byte is expected as an unsigned number: 0xfb prints as 251, not as -5.
    st.byTemperature = 0xfb;
    st.ausVoltages[0] = 12000;
    st.ausVoltages[1] = 65535;
    st.ausVoltages[2] = 0;
    st.ausVoltages[3] = 3300;
    const Lines astrExpected = {
        "  subrecord 0x00",
        "timestamp (number of minutes since 6.0 Jan 1980)  = 1000000 ",
        "(= year: 1981, +329 days)",
        "timestamp additional number of milliseconds = 999",
        "  first byte (observable types) = 31",
        kBitSet[0],
        kBitSet[1],
        kBitSet[2],
        kBitSet[3],
        kBitSet[4],
        // The degree sign is the single Windows-1252 byte.
        "  receiver internal temperature \260C = 251",
        "  primary external power voltage in millivolts = 12000",
        "  secondary external power voltage in millivolts = 65535",
        "  primary internal battery power voltage in millivolts = 0",
        "  secondary internal battery power voltage in millivolts = 3300",
    };
    for (EOrder eOrder : kOrders) {
        SDecoderHarness oHarness;
        const Bytes aby = ReceiverStateMessage(st, eOrder);
        // One byte of subrecord, four of minutes, two of milliseconds, one of flags, one of
        // temperature and four voltages of two bytes each make 17.
        ASSERT_EQ(aby.size(), 17u);
        EXPECT_EQ(oHarness.RecordLines(0x7d, aby, {eOrder}), astrExpected);
    }
}

TEST(ReceiverState, FlagBytesDecideWhatIsRead) {
    struct SCase {
        uint8_t byFlags;
        Bytes abyExtraFlags;
        Lines astrValues;
    };
    // Voltage i belongs to bit i + 1: 0x14 has bits 2 and 4 and shows the second and fourth
    // voltage, while 0x8a has bits 1, 3 and 7 and shows the first and third. Its further byte 0x7f
    // has bits 0 to 4 set, yet adds no quantity and ends the chain because its bit 7 is clear.
    const SCase astCases[] = {
        {0x00, {}, {}},
        // Bits 5 and 6 neither show nor read anything.
        {0x60, {}, {}},
        // The bits of a further flag byte add no quantity.
        {0x81, {0x05}, {"  receiver internal temperature \260C = 42"}},
        {0x80, {0x80, 0x00}, {}},
        {0x81, {0x80, 0x9f, 0x00}, {"  receiver internal temperature \260C = 42"}},
        {0x14,
         {},
         {"  secondary external power voltage in millivolts = 2",
          "  secondary internal battery power voltage in millivolts = 4"}},
        {0x8a,
         {0x7f},
         {"  primary external power voltage in millivolts = 1",
          "  primary internal battery power voltage in millivolts = 3"}},
    };
    for (const SCase& stCase : astCases) {
        for (EOrder eOrder : kOrders) {
            SCOPED_TRACE(stCase.byFlags);
            SReceiverState st;
            st.byFlags = stCase.byFlags;
            st.abyExtraFlags = stCase.abyExtraFlags;
            // The values are all different, so a voltage read from the wrong place or shown under
            // the wrong label is noticed.
            st.byTemperature = 42;
            st.ausVoltages[0] = 1;
            st.ausVoltages[1] = 2;
            st.ausVoltages[2] = 3;
            st.ausVoltages[3] = 4;
            Lines astrExpected = {"  first byte (observable types) = " +
                                  std::to_string(stCase.byFlags)};
            // Bits 0 to 4 print a line whether set or clear, and these five lines come before the
            // first value.
            for (int iBit = 0; iBit < 5; ++iBit) {
                astrExpected.push_back((stCase.byFlags >> iBit) & 1 ? kBitSet[iBit]
                                                                    : kBitClear[iBit]);
            }
            astrExpected.insert(astrExpected.end(), stCase.astrValues.begin(),
                                stCase.astrValues.end());
            // The message holds exactly what the flags ask for: reading more would overrun.
            SDecoderHarness oHarness;
            const Lines astr =
                oHarness.MessageLines(0x7d, ReceiverStateMessage(st, eOrder), {eOrder});
            // The four extra lines are the subrecord, two for the time stamp and the milliseconds.
            // The exact size also keeps the iterator below within the result.
            ASSERT_EQ(astr.size(), 4 + astrExpected.size());
            EXPECT_EQ(Lines(astr.begin() + 4, astr.end()), astrExpected);
        }
    }
}

TEST(ReceiverState, SubrecordLineAloneWhenValuesAreOffAndUnknownSubrecordsAlways) {
    // Subrecord 0x01 gives the same error line with 0 and with 1 as first member, so that setting
    // must not suppress it.
    const SSubrecordCase astCases[] = {
        {0, 0x00, "  subrecord 0x00"},
        {0, 0x01, "  error: unknown subrecord 1"},
        {1, 0x01, "  error: unknown subrecord 1"},
        {1, 0x7d, "  error: unknown subrecord 7d"},
        {0, 0xff, "  error: unknown subrecord ff"},
    };
    SReceiverState st;
    st.byFlags = 0x1f;
    ExpectSubrecordLine(0x7d, ReceiverStateMessage(st, EOrder::Little), astCases);
}

TEST(ReceiverState, MessageEndCuttingAFieldEndsTheRecord) {
    for (EOrder eOrder : kOrders) {
        binex_test::SCutPlan stPlan(eOrder);
        binex_test::CMessageWriter& o = stPlan.oWriter;
        o.U8(0x00);
        stPlan.LineEnd();
        o.U32(525600);
        stPlan.LineEnd();
        o.U16(17);
        stPlan.LineEnd();
        // 0x9f asks for all five quantities and, through bit 7, for further flag bytes.
        o.U8(0x9f);
        stPlan.LineEnd();
        // The two further flag bytes print nothing, so no line end is marked after them. A cut
        // inside them or before the temperature byte must show the same lines as a cut right after
        // the first flag byte.
        o.U8(0x80).U8(0x01);
        o.U8(0xfb);
        stPlan.LineEnd();
        // Four different voltages, each a two-byte field with a line of its own, so a cut after
        // the first byte of one must not show its line.
        for (uint32_t ulVoltage : {5000u, 5001u, 3600u, 3601u}) {
            o.U16(ulVoltage);
            stPlan.LineEnd();
        }
        stPlan.RecordEnd();
        ExpectCutsShowEveryWholeField(0x7d, stPlan, {eOrder});
    }
}

}  // namespace
