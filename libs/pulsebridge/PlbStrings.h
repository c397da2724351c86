/*
 * Names the numbers under which the link library's texts are looked up, as compile-time constants
 * with no state or code of their own. The values run from 7100 to 7170 without a gap or a repeat,
 * though not quite in the order of declaration. The compiler does not check this: two names with
 * the same number would still build and would then mean the same text. A number changed here has
 * to change in the text table too.
 */
#pragma once
// String ids of the link library (texts in resources/strings/pulsebridge.inc).

namespace plb::str {

// Status and log ids alternate from here to 7107, and kStatusNormal sits apart at 7142, so a range
// test cannot tell the two sorts apart; compare with the named constants.
inline constexpr unsigned kStatusBadPacket = 7100;
inline constexpr unsigned kLogBadLength = 7101;
inline constexpr unsigned kStatusCrc = 7102;
inline constexpr unsigned kLogBadCrc = 7103;
inline constexpr unsigned kStatusSudden = 7104;
inline constexpr unsigned kLogStatus0F = 7105;
inline constexpr unsigned kStatusFilterCrc = 7106;
inline constexpr unsigned kLogFilterCrc = 7107;
inline constexpr unsigned kGlitchTest = 7108;
inline constexpr unsigned kGlitchError = 7109;
// From here to kLogSilence (7110 to 7141) the ids are log texts without interruption.
inline constexpr unsigned kLogNetInit = 7110;
inline constexpr unsigned kLogNoLink = 7111;
inline constexpr unsigned kLogLinkUp = 7112;
inline constexpr unsigned kLogSentContinuous15 = 7113;
inline constexpr unsigned kLogSentStop4 = 7114;
inline constexpr unsigned kLogSentPowerOff4 = 7115;
inline constexpr unsigned kLogSentReInit28 = 7116;
inline constexpr unsigned kLogStopMainLoop = 7117;
inline constexpr unsigned kLogStopConnecting = 7118;
inline constexpr unsigned kLogDisconnect = 7119;
inline constexpr unsigned kLogNetworkDown = 7120;
inline constexpr unsigned kLogNoSocket = 7121;
inline constexpr unsigned kLogBindAccess = 7122;
inline constexpr unsigned kLogBindInUse = 7123;
inline constexpr unsigned kLogBindInvalid = 7124;
inline constexpr unsigned kLogBindNotAvail = 7125;
inline constexpr unsigned kLogBindOther = 7126;
inline constexpr unsigned kLogIpChangeSent = 7127;
inline constexpr unsigned kLogSentCheck26 = 7128;
inline constexpr unsigned kLogSentIdent28 = 7129;
inline constexpr unsigned kLogGaveUp = 7130;
inline constexpr unsigned kLogSentChannel11 = 7131;
inline constexpr unsigned kLogSentIdent27 = 7132;
inline constexpr unsigned kLogSentFilter2 = 7133;
inline constexpr unsigned kLogSentParams10 = 7134;
inline constexpr unsigned kLogSentStart15 = 7135;
inline constexpr unsigned kLogSocketError = 7136;
inline constexpr unsigned kLogCheckAlive = 7137;
inline constexpr unsigned kLogDataAgain = 7138;
inline constexpr unsigned kLogEmptyDatagram = 7139;
inline constexpr unsigned kLogCheckNoAnswer = 7140;
inline constexpr unsigned kLogSilence = 7141;
// The last status id; the ids of the network dialog follow it directly, 7143 to 7146.
inline constexpr unsigned kStatusNormal = 7142;
inline constexpr unsigned kNetworkDlgTitle = 7143;
inline constexpr unsigned kNetworkDlgPort = 7144;
inline constexpr unsigned kNetworkDlgRadarPort = 7145;
inline constexpr unsigned kNetworkDlgGenerate = 7146;
inline constexpr unsigned kRecordWriteError = 7147;
// Out of sequence: 7170 is the highest value in this header, and the next line goes back to 7148.
// A new id therefore has to start from 7171, not from one above the last line.
inline constexpr unsigned kTraceWindowTitle = 7170;
inline constexpr unsigned kRecordDlgTitle = 7148;
inline constexpr unsigned kRecordStep = 7149;
inline constexpr unsigned kRecordSeriesStart = 7150;
inline constexpr unsigned kRecordMaxTraces = 7151;
inline constexpr unsigned kRecordFile = 7152;
inline constexpr unsigned kRecordTraces = 7153;
inline constexpr unsigned kRecordCrc = 7154;
inline constexpr unsigned kRecordDps = 7155;
inline constexpr unsigned kRecordSec = 7156;
inline constexpr unsigned kRecordInd = 7157;
inline constexpr unsigned kRecordTotal = 7158;
inline constexpr unsigned kRecordPerChannel = 7159;
inline constexpr unsigned kRecordGlitchTotal = 7160;
inline constexpr unsigned kRecordInactive = 7161;
inline constexpr unsigned kRecordApply = 7162;
inline constexpr unsigned kRecordOk = 7163;
inline constexpr unsigned kRecordCancel = 7164;
inline constexpr unsigned kRecordRadargram = 7165;
inline constexpr unsigned kRecordNetwork = 7166;
inline constexpr unsigned kRecordSave = 7167;
inline constexpr unsigned kRecordSaveTitle = 7168;
// 7169 is the last line but not the highest value; 7170 is already taken by kTraceWindowTitle.
inline constexpr unsigned kRecordSaveFilter = 7169;

} // namespace plb::str
