// The page's own texts in the description's four languages (the description's texts come from the
// server in the language asked). The "kt" texts are transliterated Japanese, as the description's own.
// t('key', a, b) puts the arguments in place of {0}, {1}; an element with data-t="key" takes the text.
const TEXTS = {
  en: {
    upload: 'Upload', print: 'Print', observe: 'Observe', status: 'Status', simulation: 'Simulation',
    connection: 'Connection', methods: 'Methods', language: 'Language', parameter: 'Parameter', value: 'Value',
    unit: 'Unit', close: 'Close', cancel: 'Cancel', ok: 'OK', write: 'Write', run: 'Run\u2026', read: 'Read',
    reconnect: 'Reconnect', backOnline: 'Back online', saveOffline: 'Save offline changes', pause: 'Pause',
    resume: 'Resume', exportCsv: 'Export CSV', window: 'Window', find: 'Find', runAMethod: 'Run a method',
    transcript: 'Transcript', steps: 'Steps', asJson: 'As JSON', online: 'Online',
    offlineSnapshot: 'offline: snapshot {0} of {1}', offline: 'offline',
    offlineOver: 'Work offline on a stored configuration\u2026',
    connected: 'connected', connecting: 'connecting', disconnected: 'disconnected', serverLost: 'server lost',
    notRead: 'not read', readOnly: 'read-only', invalid: 'invalid', stale: 'stale',
    staleTip: 'Not read again since the connection was lost', invalidTip: 'The device says this value is not valid now',
    valuesOld: 'values {0} old', writeProtected: 'Write protected',
    deviceOk: 'Device OK', conditions: '{0} conditions', statusNotRead: 'Status not read',
    failure: 'Failure', check: 'Function check', warning: 'Warning', info: 'Information',
    firstSeen: 'first seen {0}', statusBytes: 'Status bytes', noConditions: 'No condition is reported: the device is well.',
    statusUnread: 'The status has not been read yet.', readNow: 'Read now', byte: 'Byte', bits: 'Set bits',
    written: 'Written; the device confirms {0}', notWritten: 'Not written: {0} The value stays {1}.',
    setOffline: 'Set in the offline configuration: {0}', uploadStarted: 'Upload started.',
    methodEnded: '{0} has ended.', methodCancelled: '{0} was cancelled; the device was put back as it was.',
    methodFailed: '{0} did not end normally: {1}', running: 'Running\u2026', chooseOne: 'Choose one of the entries.',
    enterValue: 'Enter a value.', noMethodMatches: 'No method matches.', deviceId: 'Dev id',
    printedBy: 'Printed {0} by {1}', printedOn: 'Printed {0}', identity: 'Device', readEvery: 'Values read every {0} s',
    nothingToObserve: 'nothing to observe', upToDate: 'Upload {0} / {1}', commandAnswered: 'The device answered command {0} with response code {1}.',
    savedAs: 'Saved as snapshot {0}.', notAuthorised: 'Not authorised: open the address that ddhost web printed.',
    stepDialog: 'Asked', stepAnswer: 'answer', stepSend: 'Sent command {0}', stepAssign: 'Set {0} to {1}',
    disconnectedNote: 'Disconnected: the values shown are the last ones read.',
    stepBegin: 'Started {0}', stepEnd: 'Ended {0}', stepAbort: 'Ending through the abort methods', deviceValue: 'device value',
  },
  fr: {
    upload: 'T\u00e9l\u00e9charger', print: 'Imprimer', observe: 'Observer', status: '\u00c9tat', simulation: 'Simulation',
    connection: 'Connexion', methods: 'M\u00e9thodes', language: 'Langue', parameter: 'Param\u00e8tre', value: 'Valeur',
    unit: 'Unit\u00e9', close: 'Fermer', cancel: 'Annuler', ok: 'OK', write: '\u00c9crire', run: 'Lancer\u2026', read: 'Lire',
    reconnect: 'Reconnecter', backOnline: 'Revenir en ligne', saveOffline: 'Enregistrer les modifications', pause: 'Pause',
    resume: 'Reprendre', exportCsv: 'Exporter en CSV', window: 'Fen\u00eatre', find: 'Chercher', runAMethod: 'Lancer une m\u00e9thode',
    transcript: 'Journal', steps: '\u00c9tapes', asJson: 'En JSON', online: 'En ligne',
    offlineSnapshot: 'hors ligne\u00a0: instantan\u00e9 {0} du {1}', offline: 'hors ligne',
    offlineOver: 'Travailler hors ligne sur une configuration\u2026',
    connected: 'connect\u00e9', connecting: 'connexion', disconnected: 'd\u00e9connect\u00e9', serverLost: 'serveur perdu',
    notRead: 'non lu', readOnly: 'lecture seule', invalid: 'invalide', stale: 'ancien',
    staleTip: 'Pas relu depuis la perte de la connexion', invalidTip: 'L\u2019instrument d\u00e9clare cette valeur invalide',
    valuesOld: 'valeurs d\u2019il y a {0}', writeProtected: 'Prot\u00e9g\u00e9 en \u00e9criture',
    deviceOk: 'Instrument OK', conditions: '{0} conditions', statusNotRead: '\u00c9tat non lu',
    failure: 'D\u00e9faillance', check: 'Contr\u00f4le de fonctionnement', warning: 'Avertissement', info: 'Information',
    firstSeen: 'vu depuis {0}', statusBytes: 'Octets d\u2019\u00e9tat', noConditions: 'Aucune condition signal\u00e9e\u00a0: l\u2019instrument va bien.',
    statusUnread: 'L\u2019\u00e9tat n\u2019a pas encore \u00e9t\u00e9 lu.', readNow: 'Lire maintenant', byte: 'Octet', bits: 'Bits actifs',
    written: '\u00c9crit\u00a0; l\u2019instrument confirme {0}', notWritten: 'Non \u00e9crit\u00a0: {0} La valeur reste {1}.',
    setOffline: 'Modifi\u00e9 dans la configuration hors ligne\u00a0: {0}', uploadStarted: 'T\u00e9l\u00e9chargement lanc\u00e9.',
    methodEnded: '{0} est termin\u00e9e.', methodCancelled: '{0} a \u00e9t\u00e9 annul\u00e9e\u00a0; l\u2019instrument a \u00e9t\u00e9 remis en l\u2019\u00e9tat.',
    methodFailed: '{0} ne s\u2019est pas termin\u00e9e normalement\u00a0: {1}', running: 'En cours\u2026', chooseOne: 'Choisissez une entr\u00e9e.',
    enterValue: 'Saisissez une valeur.', noMethodMatches: 'Aucune m\u00e9thode ne correspond.', deviceId: 'Id instrument',
    printedBy: 'Imprim\u00e9 le {0} par {1}', printedOn: 'Imprim\u00e9 le {0}', identity: 'Instrument', readEvery: 'Valeurs lues toutes les {0} s',
    nothingToObserve: 'rien \u00e0 observer', upToDate: 'T\u00e9l\u00e9chargement {0} / {1}', commandAnswered: 'L\u2019instrument a r\u00e9pondu \u00e0 la commande {0} par le code {1}.',
    savedAs: 'Enregistr\u00e9 comme instantan\u00e9 {0}.', notAuthorised: 'Non autoris\u00e9\u00a0: ouvrez l\u2019adresse affich\u00e9e par ddhost web.',
    stepDialog: 'Question', stepAnswer: 'r\u00e9ponse', stepSend: 'Commande {0} envoy\u00e9e', stepAssign: '{0} mis \u00e0 {1}',
    disconnectedNote: 'D\u00e9connect\u00e9\u00a0: les valeurs affich\u00e9es sont les derni\u00e8res lues.',
    stepBegin: 'D\u00e9but de {0}', stepEnd: 'Fin de {0}', stepAbort: 'Fin par les m\u00e9thodes d\u2019abandon', deviceValue: 'valeur instrument',
  },
  de: {
    upload: 'Hochladen', print: 'Drucken', observe: 'Beobachten', status: 'Status', simulation: 'Simulation',
    connection: 'Verbindung', methods: 'Methoden', language: 'Sprache', parameter: 'Parameter', value: 'Wert',
    unit: 'Einheit', close: 'Schlie\u00dfen', cancel: 'Abbrechen', ok: 'OK', write: 'Schreiben', run: 'Starten\u2026', read: 'Lesen',
    reconnect: 'Neu verbinden', backOnline: 'Wieder online', saveOffline: '\u00c4nderungen speichern', pause: 'Anhalten',
    resume: 'Fortsetzen', exportCsv: 'Als CSV', window: 'Zeitfenster', find: 'Suchen', runAMethod: 'Methode starten',
    transcript: 'Protokoll', steps: 'Schritte', asJson: 'Als JSON', online: 'Online',
    offlineSnapshot: 'offline: Stand {0} vom {1}', offline: 'offline',
    offlineOver: 'Offline mit gespeicherter Konfiguration\u2026',
    connected: 'verbunden', connecting: 'verbinde', disconnected: 'getrennt', serverLost: 'Server weg',
    notRead: 'nicht gelesen', readOnly: 'nur lesen', invalid: 'ung\u00fcltig', stale: 'veraltet',
    staleTip: 'Seit dem Verbindungsverlust nicht neu gelesen', invalidTip: 'Das Ger\u00e4t meldet diesen Wert als ung\u00fcltig',
    valuesOld: 'Werte {0} alt', writeProtected: 'Schreibgesch\u00fctzt',
    deviceOk: 'Ger\u00e4t OK', conditions: '{0} Meldungen', statusNotRead: 'Status nicht gelesen',
    failure: 'Ausfall', check: 'Funktionskontrolle', warning: 'Warnung', info: 'Information',
    firstSeen: 'zuerst gesehen {0}', statusBytes: 'Statusbytes', noConditions: 'Keine Meldung: das Ger\u00e4t arbeitet einwandfrei.',
    statusUnread: 'Der Status wurde noch nicht gelesen.', readNow: 'Jetzt lesen', byte: 'Byte', bits: 'Gesetzte Bits',
    written: 'Geschrieben; das Ger\u00e4t best\u00e4tigt {0}', notWritten: 'Nicht geschrieben: {0} Der Wert bleibt {1}.',
    setOffline: 'In der Offline-Konfiguration gesetzt: {0}', uploadStarted: 'Hochladen gestartet.',
    methodEnded: '{0} ist beendet.', methodCancelled: '{0} wurde abgebrochen; das Ger\u00e4t ist wieder wie zuvor.',
    methodFailed: '{0} endete nicht regul\u00e4r: {1}', running: 'L\u00e4uft\u2026', chooseOne: 'Bitte einen Eintrag w\u00e4hlen.',
    enterValue: 'Bitte einen Wert eingeben.', noMethodMatches: 'Keine Methode passt.', deviceId: 'Ger\u00e4te-ID',
    printedBy: 'Gedruckt {0} von {1}', printedOn: 'Gedruckt {0}', identity: 'Ger\u00e4t', readEvery: 'Werte alle {0} s gelesen',
    nothingToObserve: 'nichts zu beobachten', upToDate: 'Hochladen {0} / {1}', commandAnswered: 'Das Ger\u00e4t beantwortete Befehl {0} mit Antwortcode {1}.',
    savedAs: 'Als Stand {0} gespeichert.', notAuthorised: 'Nicht berechtigt: die von ddhost web ausgegebene Adresse \u00f6ffnen.',
    stepDialog: 'Gefragt', stepAnswer: 'Antwort', stepSend: 'Befehl {0} gesendet', stepAssign: '{0} auf {1} gesetzt',
    disconnectedNote: 'Getrennt: die angezeigten Werte sind die zuletzt gelesenen.',
    stepBegin: '{0} gestartet', stepEnd: '{0} beendet', stepAbort: 'Ende \u00fcber die Abbruchmethoden', deviceValue: 'Ger\u00e4tewert',
  },
  kt: {
    upload: 'appuro-do', print: 'purinnto', observe: 'monita-', status: 'sute-tasu', simulation: 'simyure-syonn',
    connection: 'setuzoku', methods: 'mesoltudo', language: 'genngo', parameter: 'parame-ta', value: 'ti',
    unit: 'tanni', close: 'tiziru', cancel: 'kyannseru', ok: 'OK', write: 'kakikomi', run: 'ziltukou\u2026', read: 'yomitori',
    reconnect: 'saisetuzoku', backOnline: 'onnrainnni modoru', saveOffline: 'hennkouwo hozonn', pause: 'itizi teisi',
    resume: 'saikai', exportCsv: 'CSV syuturyoku', window: 'kikann', find: 'kennsaku', runAMethod: 'mesoltudowo ziltukou',
    transcript: 'kiroku', steps: 'suteltupu', asJson: 'JSON', online: 'onnrainn',
    offlineSnapshot: 'ohurainn: sunaltupusyoltuto {0} ({1})', offline: 'ohurainn',
    offlineOver: 'hozonnsareta settei de ohurainn\u2026',
    connected: 'setuzokutyuu', connecting: 'setuzokutyuu\u2026', disconnected: 'setudann', serverLost: 'sa-ba- setudann',
    notRead: 'miyomitori', readOnly: 'yomitori sennyou', invalid: 'muko', stale: 'furui',
    staleTip: 'setuzokuga kireteikara yomitoltuteimasenn', invalidTip: 'debaisuha kono tiwo mukoto siteimasu',
    valuesOld: 'ti {0} mae', writeProtected: 'kakikomikinnsi',
    deviceOk: 'debaisu OK', conditions: '{0} kenn', statusNotRead: 'sute-tasu miyomitori',
    failure: 'kosyou', check: 'kinou tyelltuku', warning: 'keikoku', info: 'zyouhou',
    firstSeen: 'saisyono kennsyutu {0}', statusBytes: 'sute-tasu baito', noConditions: 'konndhisyonnha arimasenn: debaisuha seizyoudesu.',
    statusUnread: 'sute-tasuha mada yomitoltuteimasenn.', readNow: 'ima yomitori', byte: 'baito', bits: 'setto biltuto',
    written: 'kakikomimasita; debaisuno kakuninn {0}', notWritten: 'kakikomemasenn: {0} tiha {1} no mama desu.',
    setOffline: 'ohurainn setteini setto: {0}', uploadStarted: 'appuro-dowo kaisi.',
    methodEnded: '{0} ha syuuryou simasita.', methodCancelled: '{0} ha kyannseru saremasita; debaisuha motono zyoutaini modorimasita.',
    methodFailed: '{0} ha seizyouni syuuryou simasenndesita: {1}', running: 'ziltukoutyuu\u2026', chooseOne: 'hitotu erannde kudasai.',
    enterValue: 'tiwo nyuuryoku site kudasai.', noMethodMatches: 'gaitou suru mesoltudoha arimasenn.', deviceId: 'debaisu ID',
    printedBy: 'purinnto {0} ({1})', printedOn: 'purinnto {0}', identity: 'debaisu', readEvery: '{0} byou goto ni yomitori',
    nothingToObserve: 'monita- suru tiha arimasenn', upToDate: 'appuro-do {0} / {1}', commandAnswered: 'debaisuha komanndo {0} ni outou ko-do {1} de kotaemasita.',
    savedAs: 'sunaltupusyoltuto {0} to site hozonn.', notAuthorised: 'kenngenn nasi: ddhost web no adoresuwo hiraite kudasai.',
    stepDialog: 'situmonn', stepAnswer: 'kaitou', stepSend: 'komanndo {0} wo sousinn', stepAssign: '{0} = {1}',
    disconnectedNote: 'setudann: hyouzisareta tiha saigoni yomitoltuta tidesu.',
    stepBegin: '{0} kaisi', stepEnd: '{0} syuuryou', stepAbort: 'abo-to mesoltudode syuuryou', deviceValue: 'debaisu ti',
  },
};

let lang = 'en';

export function setLanguage(code) {
  lang = TEXTS[code] ? code : 'en';
}

export function language() {
  return lang;
}

export function t(key, ...args) {
  const s = (TEXTS[lang] && TEXTS[lang][key]) ?? TEXTS.en[key] ?? key;
  return s.replace(/\{(\d)\}/g, (m, i) => (args[Number(i)] === undefined ? m : String(args[Number(i)])));
}

// Every element marked data-t (its text) or data-t-title / data-t-placeholder / data-t-label.
export function applyTexts(root = document) {
  for (const e of root.querySelectorAll('[data-t]')) e.textContent = t(e.dataset.t);
  for (const e of root.querySelectorAll('[data-t-title]')) e.title = t(e.dataset.tTitle);
  for (const e of root.querySelectorAll('[data-t-placeholder]')) e.placeholder = t(e.dataset.tPlaceholder);
  for (const e of root.querySelectorAll('[data-t-label]')) e.setAttribute('aria-label', t(e.dataset.tLabel));
}

export const LANGUAGES = Object.keys(TEXTS);
