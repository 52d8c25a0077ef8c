// Record 0x00: site and station metadata.
#include <cstring>

#include "BinexDecoder.h"

namespace {

struct STextField {
    uint32_t ulFieldID;
    const char* pszTitle;
    const char* pszContent;
};

constexpr STextField g_astTextFields[] = {
    {0x04, "field ID: 0x04 (site name/description): ", "  site name/description = "},
    {0x10, "field ID: 0x10 (project name/description): ", "  project name/description = "},
    {0x14, "field ID: 0x14 (site operator): ", "  site operator = "},
    {0x15, "field ID: 0x15 (site operator's agency): ", "  site operator's agency = "},
    {0x17, "field ID: 0x17 (antenna type): ", "  antenna type = "},
    {0x18, "field ID: 0x18 (antenna number): ", "  antenna number = "},
    {0x19, "field ID: 0x19 (receiver type): ", "  receiver type = "},
    {0x1a, "field ID: 0x1a (receiver number): ", "  receiver number = "},
    {0x1b, "field ID: 0x1b (receiver firmware version): ", "  receiver firmware version = "},
};

const STextField* FindTextField(uint32_t ulFieldID) {
    for (const STextField& stField : g_astTextFields) {
        if (stField.ulFieldID == ulFieldID) {
            return &stField;
        }
    }
    return nullptr;
}

}  // namespace

void CBinexDecoder::DecodeMetadata(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    if (m_bShowValues == 0) {
        return;
    }
    const uint8_t* const pbyEnd = pbyMessage + ulMessageLength;
    const uint8_t* pbyPosition = pbyMessage;
    auto Fits = [&](uint32_t ulWidth) {
        return ulWidth <= static_cast<uint32_t>(pbyEnd - pbyPosition);
    };
    char szTmp[256];

    if (!Fits(4)) {
        WriteMessageOverrun();
        return;
    }
    uint32_t t = 0;
    m_oFieldReader.ReadBytes4(pbyPosition, &t);
    pbyPosition += 4;
    WriteGpsMinutes(t, false);
    if (!Fits(1)) {
        WriteMessageOverrun();
        return;
    }
    uint8_t byValue = 0;
    m_oFieldReader.ReadBytes1(pbyPosition, &byValue);
    pbyPosition += 1;
    WriteLine(Line().Text("timestamp additional 0.25 seconds: ").Unsigned(byValue).Get());
    if (!Fits(1)) {
        WriteMessageOverrun();
        return;
    }
    m_oFieldReader.ReadBytes1(pbyPosition, &byValue);
    pbyPosition += 1;
    WriteLine(Line().Text("source id: ").Unsigned(byValue).Get());

    // Copies n text bytes into szTmp, as much as fits, and moves past all n.
    auto ReadText = [&](uint32_t ulLength) {
        const size_t nCopy = ulLength < sizeof szTmp - 1 ? ulLength : sizeof szTmp - 1;
        std::memcpy(szTmp, pbyPosition, nCopy);
        szTmp[nCopy] = '\0';
        pbyPosition += ulLength;
    };

    while (static_cast<uint32_t>(pbyPosition - pbyMessage) < ulMessageLength) {
        uint32_t ulFieldID = 0;
        if (!m_oFieldReader.ReadUbnxi(pbyPosition, pbyEnd, ulFieldID)) {
            WriteMessageOverrun();
            return;
        }
        if (const STextField* pstField = FindTextField(ulFieldID)) {
            WriteLine(Line().Bytes(pstField->pszTitle, 255).Get());
            uint32_t ulFieldLength = 0;
            if (!m_oFieldReader.ReadUbnxi(pbyPosition, pbyEnd, ulFieldLength)) {
                WriteMessageOverrun();
                return;
            }
            WriteLine(Line().Text("  fieldlength = ").Unsigned(ulFieldLength).Text(", ").Get());
            if (!Fits(ulFieldLength)) {
                WriteMessageOverrun();
                return;
            }
            ReadText(ulFieldLength);
            WriteLine(Line().Bytes(pstField->pszContent, 255).Bytes(szTmp, sizeof szTmp).Get());
        } else if (ulFieldID == 0x0f) {
            WriteText("field ID: 0x0f (4-character ID): ");
            uint32_t ulFieldLength = 0;
            if (!m_oFieldReader.ReadUbnxi(pbyPosition, pbyEnd, ulFieldLength)) {
                WriteMessageOverrun();
                return;
            }
            WriteLine(Line().Text("  fieldlength = ").Unsigned(ulFieldLength).Text(", ").Get());
            if (!Fits(4)) {
                WriteMessageOverrun();
                return;
            }
            // Always four characters, whatever the length says.
            ReadText(4);
            WriteLine(Line().Text("  4-character ID = ").Bytes(szTmp, sizeof szTmp).Get());
            const size_t nLength = strnlen(szTmp, 4);
            if (nLength < 4) {
                WriteLine(Line()
                              .Text("  stringlength of 4-character ID is only ")
                              .Unsigned(nLength)
                              .Text("!")
                              .Get());
            }
        } else if (ulFieldID == 0x1d) {
            WriteText("field ID: 0x1d (antenna xyz position): ");
            uint32_t ulNumberOfBytes = 0;
            if (!m_oFieldReader.ReadUbnxi(pbyPosition, pbyEnd, ulNumberOfBytes)) {
                WriteMessageOverrun();
                return;
            }
            WriteLine(Line()
                          .Text("  number of bytes in ellipsoid model description = ")
                          .Unsigned(ulNumberOfBytes)
                          .Text(", ")
                          .Get());
            if (!Fits(ulNumberOfBytes)) {
                WriteMessageOverrun();
                return;
            }
            ReadText(ulNumberOfBytes);
            WriteLine(
                Line().Text("  ellipsoid model desription = ").Bytes(szTmp, sizeof szTmp).Get());
            const char* const apszAxis[3] = {
                "  x position = ", "  y position = ", "  z position = "};
            for (const char* pszAxis : apszAxis) {
                if (!Fits(8)) {
                    WriteMessageOverrun();
                    return;
                }
                double dPosition = 0.0;
                m_oFieldReader.ReadBytes8(pbyPosition, &dPosition);
                pbyPosition += 8;
                WriteLine(Line().Bytes(pszAxis, 255).Fixed(dPosition).Get());
            }
        } else if (ulFieldID == 0x1f) {
            WriteText("field ID: 0x1f (antenna offset from reference point): ");
            const char* const apszAxis[3] = {
                "  height = ", "  East-West direction = ", "  North-South direction = "};
            for (const char* pszAxis : apszAxis) {
                if (!Fits(8)) {
                    WriteMessageOverrun();
                    return;
                }
                double dPosition = 0.0;
                m_oFieldReader.ReadBytes8(pbyPosition, &dPosition);
                pbyPosition += 8;
                WriteLine(Line().Bytes(pszAxis, 255).Fixed(dPosition).Get());
            }
        } else {
            WriteLine(Line().Text("unknown field ID: ").Unsigned(ulFieldID).Get());
            WriteText("aborted!");
            return;
        }
    }
}
