// SPDX-License-Identifier: BSD-2-Clause
// Record 0x00: site and station metadata.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "BinexDecoder.h"

namespace {

struct STextField {
    uint32_t ulFieldID;
    const char* pszTitle;
    const char* pszContent;
    // The field's name for the listener.
    std::string_view svName;
};

// In field ID order; 0x0d and 0x0e are reserved.
constexpr STextField g_astTextFields[] = {
    {0x00, "field ID: 0x00 (comment): ", "  comment = ", "comment"},
    {0x01, "field ID: 0x01 (program or software package): ", "  program or software package = ",
     "program"},
    {0x02, "field ID: 0x02 (program operator): ", "  program operator = ", "program_operator"},
    {0x03, "field ID: 0x03 (site location): ", "  site location = ", "site_location"},
    {0x04, "field ID: 0x04 (site name/description): ", "  site name/description = ", "site_name"},
    {0x05, "field ID: 0x05 (site number): ", "  site number = ", "site_number"},
    {0x06, "field ID: 0x06 (monument name): ", "  monument name = ", "monument_name"},
    {0x07, "field ID: 0x07 (monument number): ", "  monument number = ", "monument_number"},
    {0x08, "field ID: 0x08 (marker name): ", "  marker name = ", "marker_name"},
    {0x09, "field ID: 0x09 (marker number): ", "  marker number = ", "marker_number"},
    {0x0a, "field ID: 0x0a (reference point name): ", "  reference point name = ",
     "reference_point_name"},
    {0x0b, "field ID: 0x0b (reference point number): ", "  reference point number = ",
     "reference_point_number"},
    {0x0c, "field ID: 0x0c (date established): ", "  date established = ", "date_established"},
    {0x10, "field ID: 0x10 (project name/description): ", "  project name/description = ",
     "project_name"},
    {0x11, "field ID: 0x11 (principal investigator): ", "  principal investigator = ",
     "principal_investigator"},
    {0x12, "field ID: 0x12 (principal investigator's agency): ",
     "  principal investigator's agency = ", "principal_investigator_agency"},
    {0x13, "field ID: 0x13 (principal investigator's contact information): ",
     "  principal investigator's contact information = ", "principal_investigator_contact"},
    {0x14, "field ID: 0x14 (site operator): ", "  site operator = ", "site_operator"},
    {0x15, "field ID: 0x15 (site operator's agency): ", "  site operator's agency = ",
     "site_operator_agency"},
    {0x16, "field ID: 0x16 (site operator's contact information): ",
     "  site operator's contact information = ", "site_operator_contact"},
    {0x17, "field ID: 0x17 (antenna type): ", "  antenna type = ", "antenna_type"},
    {0x18, "field ID: 0x18 (antenna number): ", "  antenna number = ", "antenna_number"},
    {0x19, "field ID: 0x19 (receiver type): ", "  receiver type = ", "receiver_type"},
    {0x1a, "field ID: 0x1a (receiver number): ", "  receiver number = ", "receiver_number"},
    {0x1b, "field ID: 0x1b (receiver firmware version): ", "  receiver firmware version = ",
     "receiver_firmware_version"},
    {0x1c, "field ID: 0x1c (antenna mount description): ", "  antenna mount description = ",
     "antenna_mount"},
    {0x20,
     "field ID: 0x20 (antenna radome type): ", "  antenna radome type = ", "antenna_radome_type"},
    {0x21, "field ID: 0x21 (antenna radome number): ", "  antenna radome number = ",
     "antenna_radome_number"},
    {0x22, "field ID: 0x22 (geocode): ", "  geocode = ", "geocode"},
    {0x7f, "field ID: 0x7f (notes/additional information): ", "  notes/additional information = ",
     "notes"},
};

// Wider than the longest label above.
constexpr char g_szIndent[] = "                                                                ";

struct SAxis {
    std::string_view svLabel;
    std::string_view svUnit;
    const char* pszName;
};

// Three doubles, after the description of an ellipsoid model when pszModel is set.
struct SPositionField {
    uint32_t ulFieldID;
    const char* pszTitle;
    const char* pszModel;
    SAxis astAxes[3];
    std::string_view svName;
};

constexpr SPositionField g_astPositionFields[] = {
    {0x1d,
     "field ID: 0x1d (antenna xyz position): ",
     "  ellipsoid model desription = ",
     {{"  x position = ", "", "x_m"},
      {"  y position = ", "", "y_m"},
      {"  z position = ", "", "z_m"}},
     "antenna_xyz_position"},
    {0x1e,
     "field ID: 0x1e (antenna geographic position): ",
     "  ellipsoid model description = ",
     {{"  latitude = ", " [degrees]", "latitude_deg"},
      {"  longitude = ", " [degrees]", "longitude_deg"},
      {"  ellipsoidal height = ", " [meters]", "ellipsoidal_height_m"}},
     "antenna_geographic_position"},
    {0x1f,
     "field ID: 0x1f (antenna offset from reference point): ",
     nullptr,
     {{"  height = ", "", "height_m"},
      {"  East-West direction = ", "", "east_m"},
      {"  North-South direction = ", "", "north_m"}},
     "antenna_offset"},
};

template <typename T, size_t N>
const T* FindField(const T (&astFields)[N], uint32_t ulFieldID) {
    for (const T& stField : astFields) {
        if (stField.ulFieldID == ulFieldID) {
            return &stField;
        }
    }
    return nullptr;
}

}  // namespace

void CBinexDecoder::DecodeMetadata(const uint8_t* pbyMessage, uint32_t ulMessageLength) {
    if (!ValuesFollow()) {
        return;
    }
    SMessage& stMessage = OpenMessage(pbyMessage, ulMessageLength);

    uint32_t t = 0;
    if (!ReadField(stMessage, 4, &t)) {
        return;
    }
    WriteGpsMinutes(t, false);
    Value("gps_minutes", t);
    uint8_t byValue = 0;
    if (!ReadField(stMessage, 1, &byValue)) {
        return;
    }
    WriteLine(Line().Text("timestamp additional 0.25 seconds: ").Unsigned(byValue));
    Value("quarter_seconds", byValue);
    if (!ReadField(stMessage, 1, &byValue)) {
        return;
    }
    WriteLine(Line().Text("source id: ").Unsigned(byValue));
    Value("source_id", byValue);

    OpenList("fields");
    while (stMessage.pbyPosition < stMessage.pbyEnd) {
        uint32_t ulFieldID = 0;
        if (!m_oFieldReader.ReadUbnxi(stMessage.pbyPosition, stMessage.pbyEnd, ulFieldID)) {
            StopAtMessageEnd();
            return;
        }
        if (!DecodeMetadataField(stMessage, ulFieldID)) {
            return;
        }
    }
    CloseGroup();
}

bool CBinexDecoder::DecodeMetadataField(SMessage& stMessage, uint32_t ulFieldID) {
    char szTmp[256];
    size_t nTmp = 0;
    // The whole text read last, for the listener; it ends at its first zero byte.
    const char* pFieldText = nullptr;
    uint32_t ulFieldTextLength = 0;
    // Copies n text bytes into szTmp, as much as fits, and moves past all n.
    auto ReadText = [&](uint32_t ulLength) {
        if (!Need(stMessage, ulLength)) {
            return false;
        }
        nTmp = ulLength < sizeof szTmp - 1 ? ulLength : sizeof szTmp - 1;
        std::memcpy(szTmp, stMessage.pbyPosition, nTmp);
        szTmp[nTmp] = '\0';
        pFieldText = reinterpret_cast<const char*>(stMessage.pbyPosition);
        ulFieldTextLength = ulLength;
        stMessage.pbyPosition += ulLength;
        return true;
    };
    // The label and the text read last. As many bytes are shown as fit the line
    // unescaped; escapes that push some past its end carry them to further lines,
    // set under the text. The text ends at its first zero byte.
    auto WriteTextField = [&](std::string_view svLabel) {
        const size_t nText = strnlen(szTmp, nTmp);
        CTextLine oLine = Line().Text(svLabel);
        const size_t nIndent = std::min(oLine.Length(), sizeof g_szIndent - 1);
        const size_t nShown = std::min(nText, sizeof m_szLine - 1 - oLine.Length());
        size_t nDone = oLine.RecordText(szTmp, nShown);
        WriteLine(oLine);
        while (nDone < nShown) {
            CTextLine oMore = Line().Text(std::string_view(g_szIndent, nIndent));
            const size_t nMore = oMore.RecordText(szTmp + nDone, nShown - nDone);
            if (nMore == 0) {
                break;
            }
            nDone += nMore;
            WriteLine(oMore);
        }
    };
    auto ReportText = [&](const char* pszName) {
        if (Listening()) {
            TextValue(pszName, pFieldText, strnlen(pFieldText, ulFieldTextLength));
        }
    };
    auto ReportName = [&](std::string_view svName) {
        TextValue("name", svName.data(), svName.size());
    };
    auto ReadLength = [&](std::string_view svLabel, uint32_t& ulLength) {
        if (!m_oFieldReader.ReadUbnxi(stMessage.pbyPosition, stMessage.pbyEnd, ulLength)) {
            return StopAtMessageEnd();
        }
        WriteLine(Line().Text(svLabel).Unsigned(ulLength).Text(", "));
        return true;
    };

    // Each field is an object of the list; one that stops early is closed by the listener.
    OpenObject(nullptr);
    Value("field_id", ulFieldID);
    if (const STextField* pstField = FindField(g_astTextFields, ulFieldID)) {
        WriteText(pstField->pszTitle);
        ReportName(pstField->svName);
        uint32_t ulFieldLength = 0;
        if (!ReadLength("  fieldlength = ", ulFieldLength) || !ReadText(ulFieldLength)) {
            return false;
        }
        WriteTextField(pstField->pszContent);
        ReportText("text");
        CloseGroup();
        return true;
    }
    if (ulFieldID == 0x0f) {
        WriteText("field ID: 0x0f (4-character ID): ");
        ReportName("four_character_id");
        uint32_t ulFieldLength = 0;
        // As long as the length says: four characters in well-formed records.
        if (!ReadLength("  fieldlength = ", ulFieldLength) || !ReadText(ulFieldLength)) {
            return false;
        }
        WriteTextField("  4-character ID = ");
        ReportText("text");
        const size_t nLength = strnlen(szTmp, std::min<size_t>(nTmp, 4));
        if (nLength < 4) {
            WriteLine(Line()
                          .Text("  stringlength of 4-character ID is only ")
                          .Unsigned(nLength)
                          .Text("!"));
        }
        CloseGroup();
        return true;
    }
    if (const SPositionField* pstField = FindField(g_astPositionFields, ulFieldID)) {
        WriteText(pstField->pszTitle);
        ReportName(pstField->svName);
        if (pstField->pszModel != nullptr) {
            uint32_t ulNumberOfBytes = 0;
            if (!ReadLength("  number of bytes in ellipsoid model description = ",
                            ulNumberOfBytes) ||
                !ReadText(ulNumberOfBytes)) {
                return false;
            }
            WriteTextField(pstField->pszModel);
            ReportText("ellipsoid_model");
        }
        for (const SAxis& stAxis : pstField->astAxes) {
            double dValue = 0.0;
            if (!ReadField(stMessage, 8, &dValue)) {
                return false;
            }
            WriteLine(Line().Text(stAxis.svLabel).Fixed(dValue).Text(stAxis.svUnit));
            RealValue(stAxis.pszName, dValue);
        }
        CloseGroup();
        return true;
    }
    WriteLine(Line().Text("unknown field ID: ").Unsigned(ulFieldID));
    // A field of unknown ID is taken as a length and as many bytes, when they are
    // there; the fields after it are read on.
    const uint8_t* pbyLength = stMessage.pbyPosition;
    uint32_t ulFieldLength = 0;
    if (!m_oFieldReader.ReadUbnxi(pbyLength, stMessage.pbyEnd, ulFieldLength) ||
        ulFieldLength > static_cast<uint32_t>(stMessage.pbyEnd - pbyLength)) {
        WriteText("aborted!");
        return false;
    }
    ReportName("unknown");
    ReadLength("  fieldlength = ", ulFieldLength);
    constexpr uint32_t kBytesPerLine = 16;
    // The bytes in lines of 16, each line telling of its own.
    for (uint32_t ulDone = 0; ulDone < ulFieldLength; ulDone += kBytesPerLine) {
        CTextLine oLine = Line().Text(ulDone == 0 ? "  bytes = " : "          ");
        const uint32_t ulCount = std::min(kBytesPerLine, ulFieldLength - ulDone);
        for (uint32_t i = 0; i < ulCount; ++i) {
            const uint8_t by = stMessage.pbyPosition[i];
            oLine.Text(i == 0 ? "" : " ").Text(by < 0x10 ? "0" : "").Hex(by);
        }
        stMessage.pbyPosition += ulCount;
        WriteLine(oLine);
    }
    CloseGroup();
    return true;
}
