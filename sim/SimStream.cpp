#include "SimStream.h"

#include <cstdio>

uint32_t SignMagnitude24(int32_t lValue) {
    return lValue < 0 ? 0x800000u | static_cast<uint32_t>(-lValue) : static_cast<uint32_t>(lValue);
}

uint32_t SignMagnitude20(int32_t lValue) {
    return lValue < 0 ? 0x80000u | static_cast<uint32_t>(-lValue) : static_cast<uint32_t>(lValue);
}

CSimStream::CSimStream(const SSimConfig& stConfig, const SRecordFormat& stFormat)
    : m_oModel(stConfig), m_oWriter(stFormat), m_i64Next(stConfig.i64StartSeconds) {}

void CSimStream::Begin(SSimBlock& stBlock, int64_t i64Seconds) {
    stBlock.i64Seconds = i64Seconds;
    stBlock.nLength = 0;
    stBlock.iRecords = 0;
    stBlock.iEphemerides = 0;
    stBlock.bMetadata = stBlock.bState = stBlock.bMet = stBlock.bEpoch = false;
}

void CSimStream::NextSecond(SSimBlock& stBlock) {
    const int64_t i64Seconds = m_i64Next++;
    const bool bFirst = !m_bStarted;
    m_bStarted = true;
    Begin(stBlock, i64Seconds);
    if (bFirst) {
        AddMetadata(stBlock, i64Seconds);
    }
    if (bFirst || i64Seconds % 30 == 0) {
        AddEphemerides(stBlock, i64Seconds);
    }
    if (bFirst || i64Seconds % 10 == 0) {
        AddReceiverState(stBlock, i64Seconds);
    }
    if (bFirst || i64Seconds % 60 == 0) {
        AddMetData(stBlock, i64Seconds);
    }
    AddObservations(stBlock, i64Seconds);
}

void CSimStream::Greeting(SSimBlock& stBlock) {
    const int64_t i64Seconds = m_bStarted ? m_i64Next - 1 : m_i64Next;
    Begin(stBlock, i64Seconds);
    AddMetadata(stBlock, i64Seconds);
    AddEphemerides(stBlock, i64Seconds);
}

void CSimStream::Append(SSimBlock& stBlock, ERecordKind eKind, uint32_t ulRecordID, int iIndex) {
    size_t nWritten = 0;
    if (stBlock.iRecords == kMaxRecordsPerBlock ||
        !m_oWriter.Finish(ulRecordID, stBlock.abyBytes + stBlock.nLength,
                          kBlockCapacity - stBlock.nLength, nWritten)) {
        // Cannot happen with 32 satellites at most; a record that does not fit is left out.
        std::fprintf(stderr, "korvalin-sim: record 0x%02x left out, block full\n",
                     static_cast<unsigned>(ulRecordID));
        return;
    }
    stBlock.astRecords[stBlock.iRecords++] = SRecordEntry{
        eKind, static_cast<uint32_t>(stBlock.nLength), static_cast<uint32_t>(nWritten), iIndex};
    stBlock.nLength += nWritten;
}

void CSimStream::AddMetadata(SSimBlock& stBlock, int64_t i64Seconds) {
    const SStationInfo& s = g_stSimStation;
    uint32_t ulMinutes = 0;
    uint16_t usMilliseconds = 0;
    RecordTime(i64Seconds, ulMinutes, usMilliseconds);
    m_oWriter.BeginMessage();
    m_oWriter.U32(ulMinutes);
    m_oWriter.U8(static_cast<uint32_t>(i64Seconds % 60 * 4));  // quarter seconds
    m_oWriter.U8(0);                                           // source id
    const struct {
        uint32_t ulField;
        const char* pszText;
    } astTexts[] = {{0x04, s.pszSiteName},       {0x0f, s.pszFourCharId},
                    {0x10, s.pszProject},        {0x14, s.pszOperator},
                    {0x15, s.pszAgency},         {0x17, s.pszAntennaType},
                    {0x18, s.pszAntennaNumber},  {0x19, s.pszReceiverType},
                    {0x1a, s.pszReceiverNumber}, {0x1b, s.pszFirmware}};
    for (const auto& stText : astTexts) {
        m_oWriter.Ubnxi(stText.ulField);
        m_oWriter.Text(stText.pszText);
    }
    m_oWriter.Ubnxi(0x1d);
    m_oWriter.Text(s.pszEllipsoid);
    for (double dValue : s.adMarker) {
        m_oWriter.F64(dValue);
    }
    m_oWriter.Ubnxi(0x1f);
    m_oWriter.F64(s.dAntennaHeight);
    m_oWriter.F64(s.dAntennaEast);
    m_oWriter.F64(s.dAntennaNorth);
    Append(stBlock, ERecordKind::Metadata, 0x00, 0);
    stBlock.bMetadata = true;
}

void CSimStream::AddEphemerides(SSimBlock& stBlock, int64_t i64Seconds) {
    uint8_t abyPrns[kMaxPrn];
    const int iCount = m_oModel.SatellitesInView(i64Seconds, abyPrns);
    for (int i = 0; i < iCount; ++i) {
        const SGpsEphemeris& e = m_oModel.Ephemeris(abyPrns[i], i64Seconds);
        m_oWriter.BeginMessage();
        m_oWriter.U8(0x01);
        m_oWriter.U8(static_cast<uint32_t>(e.byPrn - 1));  // system 0: GPS
        m_oWriter.U16(e.usGpsWeek);
        m_oWriter.I32(e.iToW);
        m_oWriter.I32(e.iToC);
        m_oWriter.F32(e.fTGD);
        m_oWriter.I32(e.iIODC);
        m_oWriter.F32(e.fAf2);
        m_oWriter.F32(e.fAf1);
        m_oWriter.F32(e.fAf0);
        m_oWriter.I32(e.iIODE);
        m_oWriter.F32(e.fDeltaN);
        m_oWriter.F64(e.dM0);
        m_oWriter.F64(e.de);
        m_oWriter.F64(e.dSqrtA);
        m_oWriter.F32(e.fCic);
        m_oWriter.F32(e.fCrc);
        m_oWriter.F32(e.fCis);
        m_oWriter.F32(e.fCrs);
        m_oWriter.F32(e.fCuc);
        m_oWriter.F32(e.fCus);
        m_oWriter.F64(e.dOmega0);
        m_oWriter.F64(e.dOmega);
        m_oWriter.F64(e.di0);
        m_oWriter.F32(e.fOmegaDot);
        m_oWriter.F32(e.fIdot);
        m_oWriter.F32(e.fURA);
        m_oWriter.U16(e.usCodedValue);
        m_oWriter.U16(e.usRemainingPieces);
        stBlock.astEphemerides[stBlock.iEphemerides] = e;
        Append(stBlock, ERecordKind::Ephemeris, 0x01, stBlock.iEphemerides);
        ++stBlock.iEphemerides;
    }
}

void CSimStream::AddReceiverState(SSimBlock& stBlock, int64_t i64Seconds) {
    SReceiverStateValues& st = stBlock.stState;
    m_oModel.ReceiverState(i64Seconds, st);
    m_oWriter.BeginMessage();
    m_oWriter.U8(0x00);
    m_oWriter.U32(st.ulMinutes);
    m_oWriter.U16(st.usMilliseconds);
    m_oWriter.U8(st.byFlags);
    m_oWriter.U8(st.byTemperature);
    for (uint16_t usVoltage : st.ausVoltages) {
        m_oWriter.U16(usVoltage);
    }
    Append(stBlock, ERecordKind::ReceiverState, 0x7d, 0);
    stBlock.bState = true;
}

void CSimStream::AddMetData(SSimBlock& stBlock, int64_t i64Seconds) {
    SMetRecord& st = stBlock.stMet;
    m_oModel.Weather(i64Seconds, st.stValues);
    const SRecordFormat stStream = m_oWriter.Format();
    uint8_t aabyValues[kMetQuantities][8];
    st.stFormat = stStream;
    for (int iPass = 0; iPass < 2; ++iPass) {
        bool bAll = true;
        for (int i = 0; i < kMetQuantities; ++i) {
            st.aiLengths[i] =
                EncodePackedValue(st.stValues.ai64Values[i], st.stFormat, aabyValues[i]);
            bAll = bAll && st.aiLengths[i] > 0;
        }
        if (bAll) {
            break;
        }
        st.stFormat.bReverseReadable = false;  // every value has a forward form
    }
    st.byFlags = 0;
    for (int i = 0; i < kMetQuantities; ++i) {
        if (st.aiLengths[i] > 0) {
            st.byFlags = static_cast<uint8_t>(st.byFlags | (1u << i));
        }
    }
    m_oWriter.SetFormat(st.stFormat);
    m_oWriter.BeginMessage();
    m_oWriter.U8(0x00);
    m_oWriter.U32(st.stValues.ulMinutes);
    m_oWriter.U16(st.stValues.usMilliseconds);
    m_oWriter.U8(st.byFlags);
    for (int i = 0; i < kMetQuantities; ++i) {
        m_oWriter.Bytes(aabyValues[i], static_cast<size_t>(st.aiLengths[i]));
    }
    Append(stBlock, ERecordKind::MetData, 0x7e, 0);
    m_oWriter.SetFormat(stStream);
    stBlock.bMet = true;
}

void CSimStream::AddObservations(SSimBlock& stBlock, int64_t i64Seconds) {
    SObservationEpoch& st = stBlock.stEpoch;
    m_oModel.ObserveEpoch(i64Seconds, st);
    if (st.iSatellites == 0) {
        return;  // the count field cannot say "none": a receiver without satellites sends no epoch
    }
    m_oWriter.BeginMessage();
    m_oWriter.U8(0x03);
    m_oWriter.U32(st.ulMinutes);
    m_oWriter.U16(st.usMilliseconds);
    // Satellite count minus one, and bit 6: the receiver clock offset follows.
    m_oWriter.U8(static_cast<uint32_t>(st.iSatellites - 1) | 0x40);
    // The clock offset in nanoseconds, 24-bit sign-magnitude, most significant byte first.
    m_oWriter.BigEndian(SignMagnitude24(st.lClockOffsetNs), 3);
    for (int i = 0; i < st.iSatellites; ++i) {
        m_oWriter.U8(static_cast<uint32_t>(st.astSatellites[i].byPrn - 1));
    }
    for (int i = 0; i < st.iSatellites; ++i) {
        const SSatelliteObservation& o = st.astSatellites[i];
        m_oWriter.U8((o.bL1 ? 0x02u : 0u) | (o.bL2 ? 0x04u : 0u) | (o.bDoppler ? 0x08u : 0u));
        // Channel, A/S always on, the phase resolution, health.
        m_oWriter.U8((o.byChannel & 0x1fu) | 0x20u | (o.bCoarseResolution ? 0x40u : 0u) |
                     (o.bUnhealthy ? 0x80u : 0u));
        if (o.bL1) {
            m_oWriter.U8(o.byL1CNo);
            m_oWriter.BigEndian(o.ui64L1RangeMm | static_cast<uint64_t>(o.bL1LossOfLock) << 37 |
                                    static_cast<uint64_t>(o.byL1CNoRest) << 38,
                                5);  // C/A code: bit 36 clear
            m_oWriter.BigEndian(SignMagnitude24(o.lL1PhaseDelta), 3);
        }
        if (o.bL2 && o.bL1) {
            m_oWriter.U8(o.byL2CNo);
            m_oWriter.BigEndian(SignMagnitude20(o.lL2MinusL1Mm) |
                                    static_cast<uint32_t>(o.bL2PCode) << 20 |
                                    static_cast<uint32_t>(o.bL2LossOfLock) << 21 |
                                    static_cast<uint32_t>(o.byL2CNoRest) << 22,
                                3);
            m_oWriter.BigEndian(SignMagnitude24(o.lL2PhaseDelta), 3);
        } else if (o.bL2) {
            m_oWriter.U8(o.byL2CNo);
            m_oWriter.BigEndian(o.ui64L2RangeMm | static_cast<uint64_t>(o.bL2PCode) << 36 |
                                    static_cast<uint64_t>(o.bL2LossOfLock) << 37 |
                                    static_cast<uint64_t>(o.byL2CNoRest) << 38,
                                5);
            m_oWriter.BigEndian(SignMagnitude24(o.lL2PhaseDelta), 3);
        }
        if (o.bDoppler) {
            m_oWriter.BigEndian(SignMagnitude24(o.lDoppler), 3);
        }
    }
    Append(stBlock, ERecordKind::Observations, 0x7f, 0);
    stBlock.bEpoch = true;
}
