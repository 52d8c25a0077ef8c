// Record 0x00: site and station metadata.
#include <cstring>
#include <string_view>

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
    SMessage stMessage{pbyMessage, pbyMessage + ulMessageLength};
    char szTmp[256];

    uint32_t t = 0;
    if (!ReadField(stMessage, 4, &t)) {
        return;
    }
    WriteGpsMinutes(t, false);
    uint8_t byValue = 0;
    if (!ReadField(stMessage, 1, &byValue)) {
        return;
    }
    WriteLine(Line().Text("timestamp additional 0.25 seconds: ").Unsigned(byValue).Get());
    if (!ReadField(stMessage, 1, &byValue)) {
        return;
    }
    WriteLine(Line().Text("source id: ").Unsigned(byValue).Get());

    auto ReadUbnxi = [&](uint32_t& ulValue) {
        return m_oFieldReader.ReadUbnxi(stMessage.pbyPosition, stMessage.pbyEnd, ulValue) ||
               StopAtMessageEnd();
    };
    // Copies n text bytes into szTmp, as much as fits, and moves past all n.
    auto ReadText = [&](uint32_t ulLength) {
        if (!Need(stMessage, ulLength)) {
            return false;
        }
        const size_t nCopy = ulLength < sizeof szTmp - 1 ? ulLength : sizeof szTmp - 1;
        std::memcpy(szTmp, stMessage.pbyPosition, nCopy);
        szTmp[nCopy] = '\0';
        stMessage.pbyPosition += ulLength;
        return true;
    };
    auto ReadLength = [&](std::string_view svLabel, uint32_t& ulLength) {
        if (!ReadUbnxi(ulLength)) {
            return false;
        }
        WriteLine(Line().Text(svLabel).Unsigned(ulLength).Text(", ").Get());
        return true;
    };
    auto ReadThreeDoubles = [&](const std::string_view(&asvAxis)[3]) {
        for (std::string_view svAxis : asvAxis) {
            double dPosition = 0.0;
            if (!ReadField(stMessage, 8, &dPosition)) {
                return false;
            }
            WriteLine(Line().Text(svAxis).Fixed(dPosition).Get());
        }
        return true;
    };

    while (stMessage.pbyPosition < stMessage.pbyEnd) {
        uint32_t ulFieldID = 0;
        if (!ReadUbnxi(ulFieldID)) {
            return;
        }
        if (const STextField* pstField = FindTextField(ulFieldID)) {
            WriteText(pstField->pszTitle);
            uint32_t ulFieldLength = 0;
            if (!ReadLength("  fieldlength = ", ulFieldLength) || !ReadText(ulFieldLength)) {
                return;
            }
            WriteLine(Line().Bytes(pstField->pszContent, 255).Bytes(szTmp, sizeof szTmp).Get());
        } else if (ulFieldID == 0x0f) {
            WriteText("field ID: 0x0f (4-character ID): ");
            uint32_t ulFieldLength = 0;
            // Always four characters, whatever the length says.
            if (!ReadLength("  fieldlength = ", ulFieldLength) || !ReadText(4)) {
                return;
            }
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
            if (!ReadLength("  number of bytes in ellipsoid model description = ",
                            ulNumberOfBytes) ||
                !ReadText(ulNumberOfBytes)) {
                return;
            }
            WriteLine(
                Line().Text("  ellipsoid model desription = ").Bytes(szTmp, sizeof szTmp).Get());
            if (!ReadThreeDoubles({"  x position = ", "  y position = ", "  z position = "})) {
                return;
            }
        } else if (ulFieldID == 0x1f) {
            WriteText("field ID: 0x1f (antenna offset from reference point): ");
            if (!ReadThreeDoubles(
                    {"  height = ", "  East-West direction = ", "  North-South direction = "})) {
                return;
            }
        } else {
            WriteLine(Line().Text("unknown field ID: ").Unsigned(ulFieldID).Get());
            WriteText("aborted!");
            return;
        }
    }
}
