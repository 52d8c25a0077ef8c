// SPDX-License-Identifier: BSD-2-Clause
#include "SimStream.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

uint32_t SignMagnitude24(int32_t lValue) {
    return lValue < 0 ? 0x800000u | static_cast<uint32_t>(-lValue) : static_cast<uint32_t>(lValue);
}

uint32_t SignMagnitude20(int32_t lValue) {
    return lValue < 0 ? 0x80000u | static_cast<uint32_t>(-lValue) : static_cast<uint32_t>(lValue);
}

uint32_t BeidouTgdField(double dSeconds) {
    const long lTenths = std::lround(dSeconds * 1e10);
    const uint32_t ulMagnitude = static_cast<uint32_t>(lTenths < 0 ? -lTenths : lTenths) & 0x1ffu;
    return lTenths < 0 ? ~ulMagnitude & 0x3ffu : ulMagnitude;
}

CSimStream::CSimStream(const SSimConfig& stConfig, const SRecordFormat& stFormat)
    : m_oModel(stConfig), m_oWriter(stFormat), m_i64Next(stConfig.i64StartSeconds) {
    if (stConfig.byGnssMask != 0) {
        m_pMulti = std::make_unique<CMultiGnssModel>(stConfig, stConfig.byGnssMask);
    }
}

void CSimStream::Begin(SSimBlock& stBlock, int64_t i64Seconds) {
    stBlock.i64Seconds = i64Seconds;
    stBlock.nLength = 0;
    stBlock.iRecords = 0;
    stBlock.iEphemerides = 0;
    stBlock.iGlonass = 0;
    stBlock.iKepler = 0;
    stBlock.bMetadata = stBlock.bState = stBlock.bMet = stBlock.bEpoch = false;
    stBlock.bMultiEpoch = false;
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
        if (m_pMulti) {
            AddMultiEphemerides(stBlock, i64Seconds);
        } else {
            AddEphemerides(stBlock, i64Seconds);
        }
    }
    if (bFirst || i64Seconds % 10 == 0) {
        AddReceiverState(stBlock, i64Seconds);
    }
    if (bFirst || i64Seconds % 60 == 0) {
        AddMetData(stBlock, i64Seconds);
    }
    if (m_pMulti) {
        AddMultiObservations(stBlock, i64Seconds);
    } else {
        AddObservations(stBlock, i64Seconds);
    }
}

void CSimStream::Greeting(SSimBlock& stBlock) {
    const int64_t i64Seconds = m_bStarted ? m_i64Next - 1 : m_i64Next;
    Begin(stBlock, i64Seconds);
    AddMetadata(stBlock, i64Seconds);
    if (m_pMulti) {
        AddMultiEphemerides(stBlock, i64Seconds);
    } else {
        AddEphemerides(stBlock, i64Seconds);
    }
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
        WriteGpsEphemeris(e);
        stBlock.astEphemerides[stBlock.iEphemerides] = e;
        Append(stBlock, ERecordKind::Ephemeris, 0x01, stBlock.iEphemerides);
        ++stBlock.iEphemerides;
    }
}

void CSimStream::WriteGpsEphemeris(const SGpsEphemeris& e) {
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

void CSimStream::AddMultiEphemerides(SSimBlock& stBlock, int64_t i64Seconds) {
    CMultiGnssModel& oModel = *m_pMulti;
    uint8_t abyPrns[kMaxMultiSatellites];
    if (HasGnss(oModel.GnssMask(), EGnss::Gps)) {
        const int iCount = oModel.SatellitesInView(EGnss::Gps, i64Seconds, abyPrns);
        for (int i = 0; i < iCount && stBlock.iEphemerides < kMaxPrn; ++i) {
            const SGpsEphemeris& e = oModel.GpsEphemeris(abyPrns[i], i64Seconds);
            WriteGpsEphemeris(e);
            stBlock.astEphemerides[stBlock.iEphemerides] = e;
            Append(stBlock, ERecordKind::Ephemeris, 0x01, stBlock.iEphemerides);
            ++stBlock.iEphemerides;
        }
    }
    if (HasGnss(oModel.GnssMask(), EGnss::Glonass)) {
        const int iCount = oModel.SatellitesInView(EGnss::Glonass, i64Seconds, abyPrns);
        for (int i = 0; i < iCount && stBlock.iGlonass < kGlonassSlots; ++i) {
            const SGlonassEphemeris& e = oModel.GlonassEphemeris(abyPrns[i], i64Seconds);
            m_oWriter.BeginMessage();
            m_oWriter.U8(0x02);
            m_oWriter.U8(static_cast<uint32_t>(e.bySlot - 1));
            m_oWriter.U16(e.usDayNumber);
            m_oWriter.U32(e.ulTbOfDay);
            m_oWriter.F64(e.dMinusTauN);
            m_oWriter.F64(e.dGammaN);
            m_oWriter.U32(e.ulTkOfDay);
            for (int iAxis = 0; iAxis < 3; ++iAxis) {
                m_oWriter.F64(e.adPosition[iAxis]);
                m_oWriter.F64(e.adVelocity[iAxis]);
                m_oWriter.F64(e.adAcceleration[iAxis]);
            }
            m_oWriter.U8(e.byHealth);
            m_oWriter.U8(static_cast<uint8_t>(e.cChannel));
            m_oWriter.U8(e.byAge);
            m_oWriter.U8(e.byLeapSeconds);
            m_oWriter.F64(e.dTauGps);
            m_oWriter.F64(e.dDeltaTauN);
            stBlock.astGlonass[stBlock.iGlonass] = e;
            Append(stBlock, ERecordKind::GlonassEphemeris, 0x01, stBlock.iGlonass);
            ++stBlock.iGlonass;
        }
    }
    for (EGnss eSystem : {EGnss::Galileo, EGnss::Beidou}) {
        if (!HasGnss(oModel.GnssMask(), eSystem)) {
            continue;
        }
        const int iCount = oModel.SatellitesInView(eSystem, i64Seconds, abyPrns);
        for (int i = 0; i < iCount && stBlock.iKepler < 2 * kMaxKeplerSatellites; ++i) {
            const SKeplerEphemeris& e = oModel.KeplerEphemeris(eSystem, abyPrns[i], i64Seconds);
            const SGpsEphemeris& k = e.stKepler;
            stBlock.astKepler[stBlock.iKepler] = e;
            auto Orbit = [this, &k]() {
                m_oWriter.F32(k.fDeltaN);
                m_oWriter.F64(k.dM0);
                m_oWriter.F64(k.de);
                m_oWriter.F64(k.dSqrtA);
                m_oWriter.F32(k.fCic);
                m_oWriter.F32(k.fCrc);
                m_oWriter.F32(k.fCis);
                m_oWriter.F32(k.fCrs);
                m_oWriter.F32(k.fCuc);
                m_oWriter.F32(k.fCus);
                m_oWriter.F64(k.dOmega0);
                m_oWriter.F64(k.dOmega);
                m_oWriter.F64(k.di0);
                m_oWriter.F32(k.fOmegaDot);
                m_oWriter.F32(k.fIdot);
            };
            if (eSystem == EGnss::Galileo) {
                // I/NAV (E1-B and E5b-I, clock for E5b/E1) in the upgraded form, then F/NAV
                // (E5a-I, clock for E5a/E1) in the first form.
                for (const bool bInav : {true, false}) {
                    m_oWriter.BeginMessage();
                    m_oWriter.U8(bInav ? 0x14 : 0x04);
                    m_oWriter.U8(static_cast<uint32_t>(k.byPrn - 1));
                    m_oWriter.U16(k.usGpsWeek);
                    m_oWriter.I32(k.iToW);
                    if (bInav) {
                        m_oWriter.I32(k.iToC);  // toc
                    }
                    m_oWriter.I32(k.iToC);  // toe
                    m_oWriter.F32(e.fBgdE5a);
                    m_oWriter.F32(e.fBgdE5b);
                    m_oWriter.I32(e.iIodNav);
                    m_oWriter.F32(k.fAf2);
                    m_oWriter.F32(k.fAf1);
                    if (bInav) {
                        m_oWriter.F64(e.dAf0);
                    } else {
                        m_oWriter.F32(k.fAf0);
                    }
                    Orbit();
                    m_oWriter.F32(e.fSisa);
                    m_oWriter.U16(e.usGalHealth);
                    m_oWriter.U16(bInav ? 0x0205 : 0x0102);  // data source bits
                    Append(stBlock,
                           bInav ? ERecordKind::GalileoInavEphemeris
                                 : ERecordKind::GalileoFnavEphemeris,
                           0x01, stBlock.iKepler);
                }
            } else {
                m_oWriter.BeginMessage();
                m_oWriter.U8(0x05);
                m_oWriter.U8(k.byPrn);
                m_oWriter.U16(k.usGpsWeek);
                m_oWriter.I32(k.iToW);
                m_oWriter.I32(k.iToC);  // toc
                m_oWriter.I32(k.iToC);  // toe
                m_oWriter.F32(k.fAf2);
                m_oWriter.F32(k.fAf1);
                m_oWriter.F32(k.fAf0);
                Orbit();
                // Health, AODC, AODE and the orbit type (1: IGSO or MEO).
                m_oWriter.U16(static_cast<uint32_t>(e.iAodc & 0x1f) << 1 |
                              static_cast<uint32_t>(e.iAode & 0x1f) << 6 | 1u << 11);
                // URA index, both group delays, and the source: B1I.
                m_oWriter.U32(static_cast<uint32_t>(e.iUraIndex & 0xf) |
                              BeidouTgdField(e.dTgd1) << 4 | BeidouTgdField(e.dTgd2) << 14 |
                              1u << 25);
                Append(stBlock, ERecordKind::BeidouEphemeris, 0x01, stBlock.iKepler);
            }
            ++stBlock.iKepler;
        }
    }
}

void CSimStream::AddMultiObservations(SSimBlock& stBlock, int64_t i64Seconds) {
    SMultiEpoch& st = stBlock.stMultiEpoch;
    m_pMulti->ObserveEpoch(i64Seconds, st);
    if (st.iSatellites == 0) {
        return;
    }
    m_oWriter.BeginMessage();
    m_oWriter.U8(0x05);
    m_oWriter.U32(st.ulMinutes);
    m_oWriter.U16(st.usMilliseconds);
    // Satellite count minus one; bit 7: the receiver clock offset follows.
    m_oWriter.U8(static_cast<uint32_t>(st.iSatellites - 1) | 0x80u);
    // Clock resets (2 bits) and the offset in nanoseconds (22-bit two's complement).
    m_oWriter.BigEndian(static_cast<uint32_t>(st.byClockResets & 3u) << 22 |
                            (static_cast<uint32_t>(st.lClockOffsetNs) & 0x3fffffu),
                        3);
    for (int i = 0; i < st.iSatellites; ++i) {
        const SMultiSatellite& s = st.astSatellites[i];
        m_oWriter.U8(s.byPrn);
        m_oWriter.U8(static_cast<uint32_t>(s.iSignals) << 4 |
                     kBinexSystemOf[static_cast<int>(s.eSystem)]);
        for (int j = 0; j < s.iSignals; ++j) {
            const SSignalObservation& o = s.astSignals[j];
            const bool bGlonass = s.eSystem == EGnss::Glonass;
            // The slip bit, the signal, and flag bytes to follow.
            m_oWriter.U8(0x80u | (o.bLossOfLock ? 0x20u : 0u) | o.stSignal.byCode);
            m_oWriter.U8((bGlonass ? 0x80u : 0u) | (o.bExtended ? 0x40u : 0u) |
                         (o.bCoarse ? 0x20u : 0u) | (o.bSlipCount16 ? 0x10u : 0u) |
                         (o.bSlipCount ? 0x08u : 0u) | 0x04u);
            if (bGlonass) {
                // Flag byte 2: the frequency channel, 4-bit two's complement.
                m_oWriter.U8((static_cast<uint32_t>(s.iChannel) & 0xfu) << 2 | 0x02u);
            }
            m_oWriter.U8(o.byCNo);
            const uint32_t ulCNoExtra = static_cast<uint32_t>(o.iCNoExtra) & 3u;
            if (j == 0) {
                m_oWriter.BigEndian(
                    static_cast<uint64_t>(ulCNoExtra) << 38 | (o.ui64RangeMm & 0x3fffffffffull), 5);
            } else if (o.bExtended) {
                m_oWriter.BigEndian(
                    ulCNoExtra << 22 | (static_cast<uint32_t>(o.lRangeDeltaMm) & 0xfffffu), 3);
            } else {
                m_oWriter.BigEndian(static_cast<uint32_t>(o.lRangeDeltaMm) & 0xffffu, 2);
            }
            if (o.bExtended) {
                m_oWriter.BigEndian(static_cast<uint32_t>(o.lPhaseDelta) & 0xffffffu, 3);
            } else {
                // The C/No correction sits here when the range field has no room for it.
                const uint32_t ulExtra = j == 0 ? 0u : ulCNoExtra;
                m_oWriter.BigEndian(
                    ulExtra << 22 | (static_cast<uint32_t>(o.lPhaseDelta) & 0x3fffffu), 3);
            }
            m_oWriter.BigEndian(static_cast<uint32_t>(o.lDoppler) & 0xffffffu, 3);
            if (o.bSlipCount16) {
                m_oWriter.U16(o.usSlipCount);
            } else if (o.bSlipCount) {
                m_oWriter.U8(o.usSlipCount);
            }
        }
    }
    Append(stBlock, ERecordKind::MultiObservations, 0x7f, 0);
    stBlock.bMultiEpoch = true;
}
