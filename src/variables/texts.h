// Help texts of the variables, stored whole. The status variables carry their translations; for
// the other universal help texts only the English version is carried.
#pragma once

#include <string_view>

namespace ddc::variables::texts {

// ---- status variables ----

inline constexpr std::string_view kResponseCodeHelp =
    "Command Specific Response Code- Data that is returned in the Field Device response, that indicates the relative success of the Command sent in the Host request. This information may relate to the Data of the Host request or to the command itself."
    "|fr|Code de réponse propre à la commande- Information contenue dans la réponse de l'instrument indiquant le succès relatif de la commande contenue dans la requête de l'hôte. Cette information peut se rapporter aux données de la requête de l'hôte ou à la commande elle-même."
    "|de|Befehlspezifischer Antwortcode- Daten, die in der Antwort des Feldgerätes enthalten sind. Dies zeigt den Erfolg der vom Abfragemedium gestellten Anforderung. Die Daten können sich auf die Anforderung beziehen, oder auf den Befehl selbst.";
// The English text comes first without a tag; each translation follows behind its |fr|, |de| or
// |kt| tag. Adjacent literals are joined by the compiler, so this is one string, and a bar inside
// a sentence would look like the start of a tag. kResponseCodeHelp has no |kt| part, so that
// version cannot be taken for granted.
inline constexpr std::string_view kCommStatusHelp =
    "Communications Error Summary- The Field Device has detected the following error condition while attempting to receive the Host request. Therefore the Command was not accepted, and the Host request caused no change to occur in the Field Device."
    "|fr|Compte rendu d'erreur de communication- L'instrument a détecté l'erreur suivante en tentant de recevoir la requête de l'hôte. La commande n'a donc pas été prise en compte et la requête de l'hôte n'a eu aucun effet sur l'instrument."
    "|de|Summe Kommunikationsfehler- Das Feldgerät hat die folgenden Fehlerzustände festgestellt während des Versuchs die Anforderungen vom Abfragemedium zu empfangen. Deshalb wurden die Befehle nicht durchgeführt und die Daten im Feldgerät blieben unverändert."
    "|kt|tuusinn era- naiyou - hosutonoyoukyuunitaisi fwi-rudodebaisuga tuginoyouna zyoutainotoki era-ninarimasu. komanndowo uketorenaitoki, hosutono youkyuunitasi fwi-rudodebaisuga hennkoudekinairibaaai.";
// Has the same four versions in the same order as kCommStatusHelp. The slashes between the
// conditions are ordinary text, not separators. Where the literals are encoded as UTF-8, size()
// counts bytes, so an accented letter or ß counts as two.
inline constexpr std::string_view kDeviceStatusHelp =
    "Field Device Status- Data indicating that the Field Device has detected condition(s) in the Field Device relating to: its hardware / the validity of a variable / its operating status / an internal process."
    "|fr|Etat d'instrument- Données indiquant que l'instrument a détecté, à son niveau, une ou plusieurs conditions relatives à son module électronique / à la validité d'une variable / à son état de fonctionnement / à un processus interne."
    "|de|Status Feldgerät- Daten die anzeigen, daß das Feldgerät Zustandsveränderungen festgestellt hat in Verbindung mit: seinen Bauteilen /die Zulässigkeit von Variablen /seiner Arbeitsweise /ein interner Prozeß."
    "|kt|fwi-rudodebaisu sute-tasu - fwi-rudodebaisuno ha-dowhea / bariaburuno zyoutai / opere-thinngu sute-tasu / naibusyorinitaisite kennsyutusareta konndhisyonnwo hyouzisimasu.";

// ---- universal and common-practice variables (English versions) ----

inline constexpr std::string_view kManufacturerIdHelp =
    "Manufacturer Identification Code- References a specific manufacturer, which is usually a company name, that is responsible for the manufacture of this Field Device.";
// From here to kFlowSensorSerialNumberHelp the texts are English only and hold no language tag. A
// model number is unique within one manufacturer only, so it identifies a device type just
// together with the manufacturer code described above.
inline constexpr std::string_view kDeviceTypeHelp =
    "Model- References the type of Field Device, usually an advertised model number, that is unique to a single manufacturer.";
// Concerns the direction from host to device; kResponsePreamblesHelp covers the opposite one. The
// two counts are independent and their texts must not be swapped.
inline constexpr std::string_view kRequestPreamblesHelp =
    "Number of Request Preambles- Number of Preambles required from the Host request by the Field Device.";
// This revision refers to the universal description, the next one to the device-specific
// description. Both tell which description fits the device, not which firmware it runs.
inline constexpr std::string_view kUniversalRevisionHelp =
    "Universal Revision- Revision of the Universal Device Description, that the Field Device conforms to.";
inline constexpr std::string_view kTransmitterRevisionHelp =
    "Field Device Revision- Revision of the Field Device Specific Device Description, that the Field Device conforms to.";
// Firmware revision, separate from the two description revisions above: a firmware change need not
// change either of them.
inline constexpr std::string_view kSoftwareRevisionHelp =
    "Field Device Software Revision- This revision corresponds to the software or firmware, that is embedded in the Field Device.";
inline constexpr std::string_view kHardwareRevisionHelp =
    "Hardware Revision- Revision that corresponds to the electronics hardware of the Field Device.";
// About the hardware behind the communication port, whereas kDeviceFlagsHelp below deals with the
// data link layer.
inline constexpr std::string_view kPhysicalSignalingCodeHelp =
    "Physical Signaling Code- The Physical Signaling Code describes the type of Physical Layer that has been implemented in the hardware that is responsible for the HART Communication port.";
inline constexpr std::string_view kDeviceFlagsHelp =
    "Field Device Flags- Describes special features of the Field Device that affect the Data Link Layer.";
// The number is unique only in combination with manufacturer and device type, so code that
// compares devices needs all three values. The last sentence tells the user that the variable is
// read-only for the host.
inline constexpr std::string_view kDeviceIdHelp =
    "Field Device Identification- Uniquely identifies the Field Device when combined with the Manufacturer Identification and Device Type. Therefore, this variable cannot be modified by the Host user.";
// The address has a side effect that the text spells out: it also governs multidrop and the fixed
// mode of the first analog output. The "1)" is part of the wording, not a footnote mark to be
// removed.
inline constexpr std::string_view kPollingAddressHelp =
    "Polling Address- Address used by the Host to identify a Field Device, and changeable by the User to control: the Multidrop Mode for Analog Output 1), and the Analog Output Fixed Mode of Analog Output 1).";
// Unlike the message and descriptor texts below, this one does recommend a use, since the tag can
// also serve to address the device.
inline constexpr std::string_view kTagHelp =
    "Tag- Text that is associated with the Field Device installation. This text can be used by the user in any way. A recommended use is as a unique label to a plant that correlates to a Field Device label: a plant drawing, or on a Control System. This variable is also used as a type of data link layer address handle.";
inline constexpr std::string_view kMessageHelp =
    "Message- Text that is associated with the Field Device. This text can be used by the user in any way. There is no recommended use.";
inline constexpr std::string_view kDescriptorHelp =
    "Descriptor- Text that is associated with the Field Device. This text can be used by the user in any way. There is no specific recommended use.";
inline constexpr std::string_view kDateHelp =
    "Date- Gregorian calendar date that is stored in the Field Device. This date can be used by the user in any way. There is no specific recommended use.";
// Write protection covers commands that trigger actions as well as writes to variables.
// kCodeEntryHelp describes how the local code switches it on and off.
inline constexpr std::string_view kWriteProtectHelp =
    "Write Protect Mode- Indicates whether variables can be written to the Field Device, or whether commands that cause actions, to be performed in the Field Device, can or cannot occur. Depending on the Field Device, this is a mode that is controllable by the user, either via the Field Device hardware or the HART Protocol.";
inline constexpr std::string_view kPrivateLabelDistributorHelp =
    "Private Label Distributor- References the company that is responsible for the distribution of this Field Device to customers.";
inline constexpr std::string_view kFinalAssemblyNumberHelp =
    "Final Assembly Number- Number that is used for identification purposes, and is associated with the overall Field Device.";
// Counterpart of kRequestPreamblesHelp, for the direction from device to host.
inline constexpr std::string_view kResponsePreamblesHelp =
    "Number of Response Preambles- Number of Preambles to be sent in the response message from the Field Device to the Host.";
// Selects what is sent in burst mode; whether anything is sent is decided by the variable of
// kBurstModeSelectHelp. Setting this one alone therefore starts no burst.
inline constexpr std::string_view kBurstCommandNumberHelp =
    "Burst Option- Selects the variable(s) that will be Bursted if Burst Mode is enabled.";
// Once enabled, messages arrive without a request, so a host has to be ready for frames that
// answer nothing it sent.
inline constexpr std::string_view kBurstModeSelectHelp =
    "Burst Mode Select- Selects the mode for the Burst Mode functionality. If Burst is enabled the Field Device will generate HART messages on the Link without individual requests from the Host.";
// The function changes the analog output and the percent of range, but not the digital value, so
// with a non-linear function these need not agree proportionally.
inline constexpr std::string_view kTransferFunctionHelp =
    "Transfer Function- Defines the transformation function that will be applied from the Field Device Variable to the Analog Output, and Percent Range. The Transfer Function does not affect the Digital Value representation.";
// With a linear transfer function, a lower range value of 20 and an upper one of 120, a digital
// value of 70 gives (70 - 20) / (120 - 20) = 50 percent.
inline constexpr std::string_view kFlowPercentRangeHelp =
    "Percent of Range- Variable that tracks the Digital Value representation with respect to the range defined by the Lower Range Value and Upper Range Value, for normal operating modes. The units of this variable are always in percent.";
// With a set point of 0.5, a flow of 0.3 is indicated as 0, so a reading of 0 does not prove that
// nothing flows.
inline constexpr std::string_view kLowFlowCutoffHelp =
    "Low Flow Cutoff- Set point that determines when the process variable will indicate 0 rather than some nominally small value.";
// Belongs to the sensor, not to the device as a whole, whose numbers are described by
// kDeviceIdHelp and kFinalAssemblyNumberHelp.
inline constexpr std::string_view kFlowSensorSerialNumberHelp =
    "Sensor Serial Number- Uniquely identifies the sensor from which the Digital Value representation or Field Device variable is primarily derived.";

// The device-specific status bytes: group and byte number in all four versions.
#define DDC_XMTR_STATUS_LABEL(n) \
    "Status group " n "|fr|Groupe états " n "|de|Zustandsgruppe " n "|kt|sute-tasu guru-pu" n
// The argument n must be a string literal, since it is joined with its neighbours at compile time:
// "3" yields "Field Device Specific Status Byte 3- Data that ...", while a bare 3 does not
// compile. Keep the space between a closing quote and n; without it n is read as a literal suffix
// and is not replaced. Nothing may follow the backslashes, and as a macro the name ignores the
// namespace.
#define DDC_XMTR_STATUS_HELP(n)                                                                                        \
    "Field Device Specific Status Byte " n                                                                             \
    "- Data that has Field Device status information relating to: failures / warnings / status of process's."         \
    "|fr|Octet d'état d'instrument " n                                                                                 \
    "- Octet contenant des informations d'état relatives à des défaillances / des avertissements / des procédés."     \
    "|de|Feldgerätspezifischer Zustand Byte " n                                                                        \
    "- Daten über feldgerätespezifische Informationen wie: Ausfall / Warnungen / Prozeßzustand."                       \
    "|kt|fwi-rudodebaisu supesifwiltuku sute-tasu baito " n                                                            \
    " - kosyou / keikoku / purosesuno sute-tasuni kannrennsuru fwi-rudodebaisu zyouhouno de-tadesu."

// ---- device-specific variables ----

inline constexpr std::string_view kAnalogOutputHelp =
    "Analog Output- Measurable physical output which changes with respect to time, without user intervention.";
// The German part starts with |049, digits without a closing bar, unlike the |de| form of the
// status texts. Code that splits these strings meets both forms.
inline constexpr std::string_view kActualFrequencyHelp =
    "FO1 - actual value of output frequency|049FO1 - Aktuelle Ausgangsfrequenz";
// The sentence runs across two literals that are joined without a separator, so the blank after
// "write" at the end of the first piece has to stay. The value -1 is a command to lock, not a code
// to be checked.
inline constexpr std::string_view kCodeEntryHelp =
    "Code entry - Safety code for local control and write protect for HART. Entering correct code disables write "
    "protection, entering -1 enables write protection.";

// ---- host-support variables ----

inline constexpr std::string_view kRefreshOnConnectHelp =
    "Sets the behavior for the connect.\r\n"
    "If refresh is switched off, data that was loaded from the device in a previous session is not loaded from the "
    "device again. Update of the data is then dependend only from the refresh intervalls.\r\n"
    "If refresh is switched on, all data will be loaded from the device.";
// Static and dynamic parameters have separate intervals, so their refresh rates can differ.
// Neither of the two texts names the time unit.
inline constexpr std::string_view kStaticAvailTimeHelp = "timer interval for refresh of static parameters";
inline constexpr std::string_view kDynAvailTimeHelp = "timer interval for refresh of dynamic parameters";

}  // namespace ddc::variables::texts
