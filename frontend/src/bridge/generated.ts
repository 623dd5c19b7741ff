// Written by tools/ts-types from the core's catalogue and record tables: do not edit.
// After changing a record or registering a sub-command, run `make ts-types`.


export type AccountArgs = {
  account?: string | null;
};

export type Analysis = {
  score: number;
  threshold: number;
  status: string;
  rules: Array<AntispamRule>;
};

export type Anonymize = {
  enabled: boolean;
  months: number;
  ask: boolean;
};

export type AnonymizeCheck = {
  due: boolean;
  ask: boolean;
  months: number;
  lastSendingAt: string | null;
  rows: number;
};

export type AnonymizeInput = {
  enabled?: boolean;
  months?: number;
  ask?: boolean;
};

export type AntispamReply = {
  analysis: Analysis;
  at: string;
};

export type AntispamRule = {
  code: string;
  note: number;
  description: string;
};

export type AntispamRunArgs = {
  editorUrl: string;
};

export type AppInfo = {
  version: string;
  build: string;
  os: string;
  webview: string | null;
  dataDir: string | null;
  logDir: string | null;
  userAgent: string;
};

export type AppOptions = {
  startup: string;
  campaignsFolder: string;
  autoSaveOnSend: boolean;
  anonymize: Anonymize;
  diagnosticLog: boolean;
  proxy: Proxy;
  checkUpdates: boolean;
};

export type AppOptionsInput = {
  startup?: string;
  campaignsFolder?: string;
  autoSaveOnSend?: boolean;
  anonymize?: AnonymizeInput;
  diagnosticLog?: boolean;
  proxy?: ProxyInput;
  checkUpdates?: boolean;
};

export type Attachment = {
  id: number;
  fileName: string;
  contentType: string;
  size: number;
};

export type AttachmentRenameArgs = {
  id: number;
  name: string;
};

export type AttachmentsState = {
  attachments: Array<Attachment>;
  cloudFiles: Array<unknown>;
  info: DocInfo;
  personal: PersonalCheck | null;
  errors?: Array<string> | null;
  uploaded?: string | null;
};

export type AxonautKinds = {
  customers: boolean;
  prospects: boolean;
  suppliers: boolean;
};

export type AxonautStageArgs = {
  key: string;
  kinds: AxonautKinds;
  save?: boolean | null;
};

export type BatchSlot = {
  at: string | null;
  count: number;
};

export type Batches = {
  enabled: boolean;
  size: number;
  intervalMinutes: number;
};

export type BatchesInput = {
  enabled?: boolean;
  size?: number;
  intervalMinutes?: number;
};

export type BatchesPlanArgs = {
  batches: BatchesInput;
  total: number;
  scheduledAt?: string | null;
};

export type BatchesPlanReply = {
  slots: Array<BatchSlot>;
  error: string | null;
  minInterval: number;
};

export type BlocksRefreshReply = {
  info: DocInfo;
  changed: number;
};

export type CampaignIdArgs = {
  campaignId: string;
};

export type CampaignIdsArgs = {
  campaignIds: Array<string>;
};

export type CheckArg = {
  nbMails: number;
  scheduledAt?: string | null;
};

export type CheckPoint = {
  id: string;
  group: string;
  label: string;
  status: string;
  summary: string;
  details: Array<string>;
  fix: string | null;
  show: string | null;
};

export type ChecklistReply = {
  items: Array<CheckPoint>;
  errors: number;
  warnings: number;
  at: string;
  online: boolean;
};

export type ChecklistRunArgs = {
  scheduledAt?: string | null;
  editorUrl?: string | null;
};

export type ChecksStatus = {
  checked: number;
  unroutable: number;
  critic: Array<string>;
  unavailable: string | null;
  pausedUntil: number | null;
};

export type ClickMap = {
  links: Array<LinkStat>;
  html: string | null;
};

export type CloudConflict = {
  kind: string;
  remote: CloudEntry;
};

export type CloudConflictReply = {
  conflict: CloudConflict;
};

export type CloudEntry = {
  name: string;
  folder: string;
  kind: string;
  size: number;
  modified: string;
  modifiedAt: string | null;
};

export type CloudFileArgs = {
  path: string;
  name: string;
  newName?: string;
  target?: string;
};

export type CloudName = {
  name: string;
};

export type CloudRef = {
  account: string;
  folder: string;
  name: string;
  size: number;
  modified: string;
};

export type CloudSaveReply = {
  info: DocInfo;
  conflict: CloudConflict | null;
};

export type CloudSavedAs = {
  info: DocInfo;
  cleared: boolean;
  conflict: null;
};

export type Column = {
  id: number;
  label: string;
  mergeKey: string;
  position: number;
  width: number | null;
};

export type ColumnValuesArgs = {
  column: number;
};

export type CompetitorList = {
  id: string;
  name: string;
  count: number | null;
};

export type CompetitorListsArgs = {
  service: string;
  creds: unknown;
  save: boolean;
};

export type CompetitorStageArgs = {
  service: string;
  creds: unknown;
  listId: string;
  listName: string;
  all: boolean;
};

export type ConnectorSavedArgs = {
  connector: string;
};

export type ConsentDeclareArgs = {
  declared: boolean;
  by?: string;
};

export type ConsentSettings = {
  declaredAll: boolean;
  log: Array<Declaration>;
};

export type Declaration = {
  at: string;
  by: string;
  textVersion: number;
  scope: string;
  rows: number;
  declared: boolean;
};

export type DevLogArgs = {
  message: string;
};

export type DiagnosisTarget = {
  name: string;
  url: string;
};

export type DiagnosticRow = {
  name: string;
  url: string;
  ok: boolean;
  ms: number | null;
  message: string;
};

export type DocInfo = {
  fileName: string;
  path: string | null;
  suggestedPath: string | null;
  cloud: CloudRef | null;
  suggestedCloud: CloudRef | null;
  dirty: boolean;
  columns: Array<Column>;
  counts: StateCounts;
  viewLen: number;
  viewGen: number;
  view: ViewSpec;
  message: Message;
  highlightLabels: Record<string, string>;
  warning: string | null;
  undo: string | null;
  redo: string | null;
  tracking: Tracking | null;
  trackingLocked: boolean;
  listSource: ListSourceInfo | null;
  functions: Array<string>;
  dateFields: Array<string>;
};

export type DocOpenCloudArgs = {
  path: string;
  name: string;
  account?: string | null;
  newName?: string | null;
  older?: boolean | null;
};

export type DocSaveAsCloudArgs = {
  path: string;
  name: string;
  overwrite?: boolean;
};

export type DocSaveCloudArgs = {
  path?: string | null;
  name?: string | null;
  overwrite?: boolean;
};

export type DomainArg = {
  domain: string;
};

export type DomainStat = {
  domain: string;
  count: number;
  ext: string;
  operator: string | null;
  suggestion: string | null;
};

export type DomainTrackingArgs = {
  domain: string;
  settings: unknown;
};

export type DomainsChanged = {
  info: DocInfo;
  changed: number;
  domains: Array<DomainStat>;
};

export type DomainsDeleteArgs = {
  domains: Array<string>;
};

export type DomainsFixArgs = {
  fixes: Array<Fix>;
};

export type DomainsRemoved = {
  info: DocInfo;
  removed: number;
  domains: Array<DomainStat>;
};

export type DomainsRenameArgs = {
  domains: Array<string>;
  to: string;
};

export type EdealPopulation = {
  id: string;
  name: string;
};

export type EdealPopulationsArgs = {
  url: string;
  token: string;
  save: boolean;
};

export type EdealStageArgs = {
  url: string;
  token: string;
  populationId: string;
  populationName: string;
};

export type EditorCloseArgs = {
  confirm: boolean;
};

export type EditorInit = {
  campaignName: string;
  editorMode: string | null;
  editorSource: string | null;
  html: string | null;
  legacyImages: unknown;
  legacyXml: string | null;
  locale: string;
  mergeFields: Array<MergeField>;
  templateId: string | null;
  version: number;
};

export type EditorMessageArgs = {
  message: unknown;
};

export type EditorOpenArgs = {
  editorUrl: string;
  title: string;
  init?: unknown;
};

export type ElsewhereAnswerArg = {
  choice: ElsewhereChoice;
};

export type ElsewhereChoice = "marked" | "send";

export type ElsewhereQuestion = {
  sendings: Array<ServiceSending>;
  count: number;
  selected: number;
  recoveryCopy: string | null;
};

export type Email = {
  email: string;
};

export type EmailsArg = {
  emails: Array<string>;
};

export type EventRow = {
  at: string;
  kind: string;
  email: string;
  url: string;
  linkType: number | null;
  tool: string | null;
  os: string | null;
  country: string | null;
  reason: string | null;
  sendingId: number;
};

export type EventsPage = {
  total: number;
  rows: Array<EventRow>;
};

export type EventsQuery = {
  sending?: number | null;
  types?: Array<string>;
  email?: string;
  url?: string | null;
  offset?: number;
  limit?: number;
};

export type ExportEncoding = "utf8Bom" | "utf8" | "windows1252";

export type ExportFormat = "csv" | "xlsx";

export type ExportResult = {
  rows: number;
  path: string;
  replacedChars: number;
};

export type ExportRowsArgs = {
  target: Target;
  spec: ExportSpec;
};

export type ExportSpec = {
  path: string;
  format?: ExportFormat;
  separator?: string;
  encoding?: ExportEncoding;
  consent?: boolean;
  state?: boolean;
  highlight?: boolean;
  sent?: boolean;
  highlightNames?: Record<string, string>;
};

export type Field =
  | { kind: "email"; }
  | { kind: "column"; id: number; };

export type Filters = {
  allowDuplicates: boolean;
  colors: Array<number>;
  colorNone: boolean;
  rules: Array<Rule>;
  any: boolean;
  limit: number | null;
  trackEmails: boolean;
};

export type FiltersArg = {
  filters: FiltersInput;
};

export type FiltersInput = {
  allowDuplicates?: boolean;
  colors?: Array<number>;
  colorNone?: boolean;
  rules?: Array<RuleInput>;
  any?: boolean;
  limit?: number | null;
  trackEmails?: boolean;
};

export type Finder = {
  text: string;
  field: string | null;
  mode: string;
  highlights: Array<number>;
  highlightNone: boolean;
  rules: Array<Rule>;
  any: boolean;
  states: Array<string>;
  sent: boolean | null;
  domains: Array<string>;
  consent: Array<string>;
  opened: boolean | null;
  clicked: boolean | null;
  unsubscribed: boolean | null;
  results: ResultsFilter | null;
};

export type FinderInput = {
  text?: string;
  field?: string | null;
  mode?: string;
  highlights?: Array<number>;
  highlightNone?: boolean;
  rules?: Array<RuleInput>;
  any?: boolean;
  states?: Array<string>;
  sent?: boolean | null;
  domains?: Array<string>;
  consent?: Array<string>;
  opened?: boolean | null;
  clicked?: boolean | null;
  unsubscribed?: boolean | null;
  results?: ResultsFilterInput | null;
};

export type Fix = {
  from: string;
  to: string;
};

export type FollowUp = {
  sending?: number | null;
  segments?: Array<string>;
  keepMessage?: boolean;
};

export type FollowUpReply = {
  info: DocInfo;
  count: number;
};

export type FullArgs = {
  full?: boolean;
};

export type FunctionsCountArgs = {
  rules: Array<RuleInput>;
  any?: boolean;
};

export type FunctionsSetArgs = {
  functions: Array<MergeFunctionInput>;
};

export type GridRow = {
  id: number;
  email: string;
  state: string;
  highlight: number | null;
  consent: boolean | null;
  sentAt: string | null;
  sentMarkedAt: string | null;
  problem: string | null;
  values: Array<string>;
};

export type HelloassoForm = {
  slug: string;
  formType: string;
  title: string;
};

export type HelloassoFormsArgs = {
  clientId: string;
  secret: string;
  org: string;
};

export type HelloassoOrganization = {
  slug: string;
  name: string;
};

export type HelloassoOrganizationsArgs = {
  clientId: string;
  secret: string;
  save: boolean;
};

export type HelloassoStageArgs = {
  clientId: string;
  secret: string;
  org: string;
  formType: string;
  formSlug: string;
  formTitle: string;
};

export type Highlight = {
  target: Target;
  code?: number | null;
};

export type HlLabel = {
  code: number;
  label: string;
};

export type I18nSetArgs = {
  locale: string;
};

export type IdArg = {
  id: number;
};

export type IdNum = {
  id: number;
};

export type IdStr = {
  id: string;
};

export type ImportArg = {
  source: SourceInput;
};

export type ImportCommit = {
  source: SourceInput;
  mapping: Array<ImportTarget>;
  link?: boolean;
  consentDeclared?: boolean;
  by?: string;
  headers?: Array<string> | null;
};

export type ImportCommitReply = {
  info: DocInfo;
  report: ImportReport;
};

export type ImportPreview = {
  headers: Array<string>;
  sample: Array<Array<string>>;
  totalRows: number;
  mapping: Array<ImportTarget>;
  header: boolean;
  delimiter: string | null;
  encoding: string | null;
  sheets: Array<string>;
  sheet: string | null;
  emailsOnly: boolean;
};

export type ImportReport = {
  added: number;
  invalid: number;
  duplicate: number;
  skippedEmpty: number;
  newColumns: Array<string>;
  consentUnreadable: number;
  consentYes: number;
  typos: Array<DomainStat>;
};

export type ImportStageListArgs = {
  listId: number;
};

export type ImportTarget =
  | { kind: "ignore"; }
  | { kind: "email"; }
  | { kind: "consent"; }
  | { kind: "column"; id: number; }
  | { kind: "newColumn"; label: string; };

export type IndexArgs = {
  index: number;
};

export type InfoChanged = {
  info: DocInfo;
  changed: number;
};

export type InfoHighlighted = {
  info: DocInfo;
  highlighted: number;
};

export type InfoRemoved = {
  info: DocInfo;
  removed: number;
};

export type InfoSendReply = {
  info: DocInfo;
  send: SendState;
};

export type Insert = {
  rows: Array<RowIn>;
  source?: string | null;
};

export type Kind = "unsub" | "bounce" | "complaint" | "unroutable";

export type Label = {
  label: string;
};

export type LegacyImportArgs = {
  path: string;
  newName?: string | null;
};

export type LegacyImportReply = {
  info: DocInfo;
  report: LegacyReport | null;
};

export type LegacyReport = {
  rows: number;
  columns: Array<string>;
  renamed: Array<[string, string]>;
  invalid: number;
  duplicate: number;
  highlighted: number;
  unknownColors: number;
  unsubscribed: number;
  bounced: number;
  redlist: number;
  alreadySent: number;
  sendings: number;
  message: boolean;
  messageNeedsEditor: boolean;
  messageImages: number;
  messageImagesSkipped: number;
  unconvertedFields: Array<string>;
  functions: number;
  functionsToRedo: Array<string>;
  filterToRedo: string | null;
  testAddresses: number;
  attachments: number;
  attachmentsSkipped: Array<string>;
  personalAttachment: boolean;
  attachmentsOffered: Array<string>;
  personalAttachmentOffered: string | null;
  skippedRows: number;
};

export type LegacyStatus = {
  notice: boolean;
  rollback: boolean;
};

export type LinkStat = {
  url: string;
  linkType: number | null;
  clicks: number;
  clickers: number;
};

export type ListEntriesPage = {
  total: number;
  rows: Array<ListEntry>;
};

export type ListEntry = {
  id: number;
  email: string;
  info: unknown;
  addedAt: string | null;
  origin: string | null;
  reason: string | null;
};

export type ListSource = {
  label: string;
  origin: Origin;
  mapping: Array<[string, ImportTarget]>;
  removeMissing: boolean;
  linkedAt: string;
  lastSync: string | null;
  owner: string | null;
};

export type ListSourceInfo = {
  label: string;
  lastSync: string | null;
  linkedAt: string;
};

export type ListStatus = {
  kind: Kind;
  tracking: string | null;
  caption: string | null;
  count: number;
  syncedAt: string | null;
  error: string | null;
};

export type ListsAccountArg = {
  account: string;
};

export type ListsEditArgs = {
  account: string;
  kind: Kind;
  text?: string | null;
  file?: string | null;
  entries?: Array<string>;
  tracking?: string | null;
  confirm?: number | null;
};

export type ListsEditReply = {
  count: number;
  backup: string | null;
  status: Array<ListStatus>;
};

export type ListsEmailsArgs = {
  account: string;
  kind: Kind;
  tracking?: string | null;
  search?: string;
};

export type ListsExportArgs = {
  account: string;
  kind: Kind;
  tracking?: string | null;
  path: string;
};

export type ListsExportReply = {
  rows: number;
  path: string;
};

export type ListsPageArgs = {
  account: string;
  kind: Kind;
  tracking?: string | null;
  search?: string;
  offset: number;
  limit: number;
};

export type ListsProgress = {
  phase: string;
  done: number;
  total: number;
  kind: Kind | null;
  caption: string | null;
  ratio: number | null;
};

export type ListsSyncArgs = {
  account: string;
  force?: boolean;
  progress?: boolean;
};

export type ListsSyncReply = {
  done: boolean;
  status: Array<ListStatus>;
};

export type MergeField = {
  key: string;
  label: string;
};

export type MergeFunction = {
  name: string;
  rules: Array<Rule>;
  any: boolean;
  ifTrue: string;
  ifFalse: string;
  legacyCondition?: string | null;
};

export type MergeFunctionInput = {
  name?: string;
  rules?: Array<RuleInput>;
  any?: boolean;
  ifTrue?: string;
  ifFalse?: string;
  legacyCondition?: string | null;
};

export type Message = {
  fromEmail: string | null;
  fromName: string | null;
  replyTo: string | null;
  subject: string | null;
  html: string | null;
  editorRef: string | null;
  editorMode: string | null;
};

export type MessageArg = {
  message: MessageInput;
};

export type MessageInput = {
  fromEmail?: string | null;
  fromName?: string | null;
  replyTo?: string | null;
  subject?: string | null;
  html?: string | null;
  editorRef?: string | null;
  editorMode?: string | null;
};

export type MessageOptions = {
  expiresAt: string | null;
  expiresAfterDays: number | null;
  utm: Utm;
  showRovureLogo: boolean;
};

export type MessageOptionsInput = {
  expiresAt?: string | null;
  expiresAfterDays?: number | null;
  utm?: UtmInput;
  showRovureLogo?: boolean;
};

export type MessageOptionsReply = {
  defaultCampaign: string;
  options: MessageOptions;
  utmLocked: boolean;
};

export type MessageOptionsSetArgs = {
  options: MessageOptionsInput;
};

export type MessagePreview = {
  index: number;
  total: number;
  rowId: number;
  email: string;
  state: string;
  fromEmail: string;
  fromName: string;
  replyTo: string;
  subject: string;
  html: string;
  unknown: Array<string>;
  empty: Array<string>;
  attachments: Array<PreviewAttachment>;
};

export type MonthsArgs = {
  months: number;
};

export type MysqlConnection = {
  host: string;
  port?: number | null;
  database: string;
  user: string;
  password: string;
  tls?: boolean;
};

export type MysqlStageArgs = {
  connection: MysqlConnection;
  table?: string | null;
  query?: string | null;
};

export type MysqlTable = {
  name: string;
  kind: string;
};

export type MysqlTablesArgs = {
  connection: MysqlConnection;
  save: boolean;
};

export type NameCheckArgs = {
  name: string;
  cloud: boolean;
};

export type NetworkDiagnoseArgs = {
  proxy: ProxyInput;
  targets: Array<DiagnosisTarget>;
  callbackPort?: number | null;
};

export type OAuthConfig = {
  issuerUrl: string;
  clientId: string;
  redirectPort: number;
};

export type OptPath = {
  path?: string | null;
};

export type OptionsReply = {
  options: AppOptions;
  hasProxyPassword: boolean;
  logDir: string | null;
};

export type OptionsSetArgs = {
  options: AppOptionsInput;
  proxyPassword?: string | null;
};

export type Order = {
  order: Array<number>;
};

export type Origin =
  | { kind: "file"; source: Source; }
  | { kind: "connector"; command: string; args: unknown; connector: string; secrets: Array<string>; };

export type PathArg = {
  path: string;
};

export type PathReply = {
  path: string;
};

export type PathsArgs = {
  paths: Array<string>;
};

export type PatternArgs = {
  pattern?: string | null;
};

export type PersonalCheck = {
  pattern: string;
  problem: string | null;
  recipients: number;
  found: number;
  issueCount: number;
  issues: Array<PersonalIssue>;
  example: PersonalExample | null;
  testMissing: Array<string>;
  folder: string;
  held: boolean;
};

export type PersonalExample = {
  email: string;
  file: string;
  size: number;
};

export type PersonalIssue = {
  email: string;
  file: string;
  reason: string;
};

export type PrestashopImportOptions = {
  newsletterOnly: boolean;
  optinOnly: boolean;
  advanced?: string;
};

export type PrestashopStageArgs = {
  shop: string;
  key: string;
  options: PrestashopImportOptions;
  save?: boolean | null;
};

export type PreviewAttachment = {
  id: number | null;
  name: string;
  size: number | null;
  problem: string | null;
};

export type PreviewOpenArgs = {
  index: number;
  id?: number | null;
};

export type Progress = {
  phase: string;
  done: number;
  total: number;
};

export type Proxy = {
  mode: string;
  kind: string;
  host: string;
  port: number;
  auth: boolean;
  username: string;
};

export type ProxyInput = {
  mode?: string;
  kind?: string;
  host?: string;
  port?: number;
  auth?: boolean;
  username?: string;
};

export type Purge = {
  stateName: string;
};

export type Reaction = "any" | "opened" | "clicked";

export type Reactor = {
  email: string;
  opened: number;
  clicked: number;
  lastAt: string;
};

export type RecentFile = {
  path: string;
  fileName: string;
  folder: string;
  openedAt: string;
  exists: boolean;
  cloud: CloudRef | null;
};

export type RecentFileSummary = {
  path: string;
  recipients: number;
  hasMessage: boolean;
  nextScheduled: string | null;
  upcoming: number;
  lastSent: string | null;
  modifiedAt: string | null;
};

export type RecoveryCopy = {
  id: string;
  fileName: string;
  source: string | null;
  modifiedAt: string | null;
  rows: number;
  state: string;
  interruptedSending: boolean;
};

export type RecoveryOffer = {
  recovery: RecoveryCopy;
};

export type RefreshReply = {
  info: DocInfo;
  send: SendState;
  sendings: number;
  added: number;
  refreshedAt: string | null;
};

export type Rename = {
  id: number;
  label: string;
};

export type Replace = {
  field?: Field | null;
  find?: string;
  replace?: string;
  matchCase?: boolean;
  wholeCell?: boolean;
};

export type ReplaceReply = {
  info: DocInfo;
  report: ReplaceResult;
};

export type ReplaceResult = {
  cells: number;
  rows: number;
};

export type ResultRow = {
  token: string;
  recipientId: number | null;
  email: string;
  sentAt: string | null;
  opens: number;
  lastOpen: string | null;
  clicks: number;
  lastClick: string | null;
  unsubscribed: boolean;
  complained: boolean;
  bounce: string | null;
  values: Array<string>;
};

export type ResultsFilter = {
  segment: string;
  sending: number | null;
};

export type ResultsFilterInput = {
  segment?: string;
  sending?: number | null;
};

export type ResultsPage = {
  segments: SegmentCounts;
  total: number;
  rows: Array<ResultRow>;
};

export type ResultsQuery = {
  sending?: number | null;
  segment?: string;
  search?: string;
  sort?: string;
  offset?: number;
  limit?: number;
};

export type RowIn = {
  email: string;
  values?: Array<[number, string]>;
  consent?: boolean | null;
};

export type RowsEmailsArgs = {
  target: Target;
  domains?: boolean;
};

export type RowsReplaceArgs = {
  target: Target;
  spec: Replace;
  apply: boolean;
};

export type RowsResult = {
  info: DocInfo;
  ids: Array<number>;
  index: number | null;
};

export type RowsSetConsentArgs = {
  target: Target;
  value?: boolean | null;
  by?: string;
};

export type RowsSetSentArgs = {
  target: Target;
  sent: boolean;
};

export type RowsSetValueArgs = {
  target: Target;
  column: number;
  value: string;
};

export type Rule = {
  field: string;
  op: string;
  value: string;
};

export type RuleInput = {
  field?: string;
  op?: string;
  value?: string;
};

export type SaveAsReply = {
  info: DocInfo;
  cleared: boolean;
};

export type SaveConflict = {
  sendings: number;
  marks: number;
  replaced: boolean;
};

export type Saved = {
  templateId?: string | null;
  html: string;
  subject?: string | null;
  mode?: string | null;
  source?: string | null;
};

export type SavedConnection = Record<string, string | number | boolean | null> | null;

export type ScheduledCancelReply = {
  cancelled: Array<number>;
  errors: Array<string>;
  info: DocInfo | null;
};

export type SegmentCounts = {
  all: number;
  delivered: number;
  opened: number;
  clicked: number;
  unopened: number;
  unsubscribed: number;
  complained: number;
  bounced: number;
  unconfirmed: number;
};

export type SendArg = {
  mode: SendMode;
  scheduledAt?: string | null;
  account?: string | null;
  trackingAccount?: string | null;
};

export type SendMode = "test" | "real";

export type SendProgress = {
  test: boolean;
  scheduled: boolean;
  phase: string;
  done: number;
  total: number;
  ok: number;
  batch: number;
  batches: number;
};

export type SendReply = {
  info: DocInfo;
  send: SendState;
  result: SendSummary;
};

export type SendSelection = {
  selected: number;
  invalid: number;
  duplicate: number;
  blocked: number;
  alreadySent: number;
  byColor: number;
  byRules: number;
  byLimit: number;
  filtered: number;
  consentYes: number;
  consentNo: number;
};

export type SendState = {
  filters: Filters;
  selection: SendSelection;
  consent: ConsentSettings;
  consentTextVersion: number;
  tracking: Tracking | null;
  trackingLocked: boolean;
  blockers: Array<string>;
  testAddresses: Array<string>;
  sendings: Array<SendingRow>;
  stats: unknown;
  eventsRefreshedAt: string | null;
  batches: Batches;
  elsewhere: ElsewhereQuestion | null;
};

export type SendSummary = {
  sendingId: number | null;
  ok: number;
  invalid: number;
  filtered: number;
  error: string | null;
  cancelled: boolean;
  test: boolean;
  saveError: string | null;
  scheduled: string | null;
  batches: number;
  batchesSent: number;
  lastAt: string | null;
};

export type SendingIdArg = {
  sendingId: number;
};

export type SendingIdsArgs = {
  sendingIds: Array<number>;
};

export type SendingOpt = {
  sending?: number | null;
};

export type SendingRow = {
  id: number;
  kind: string;
  campaignName: string;
  apiSendingId: string | null;
  status: string;
  requestedAt: string;
  scheduledFor: string | null;
  nbRequested: number;
  nbOk: number | null;
  nbInvalid: number | null;
  nbFiltered: number | null;
  error: string | null;
  batchIndex: number | null;
  batchCount: number | null;
};

export type ServerReply = unknown;

export type ServiceSending = {
  id: string;
  name: string;
  at: string;
  scheduled: boolean;
  count: number;
};

export type Setting = {
  key: string;
  value: unknown;
};

export type SignInArgs = {
  config: OAuthConfig;
};

export type Source =
  | { kind: "paste"; text: string; }
  | { kind: "csv"; path: string; delimiter: string | null; encoding: string | null; header: boolean | null; }
  | { kind: "excel"; path: string; sheet: string | null; header: boolean | null; }
  | { kind: "campaign"; path: string; }
  | { kind: "vcard"; path: string; }
  | { kind: "staged"; };

export type SourceInput =
  | { kind: "paste"; text: string; }
  | { kind: "csv"; path: string; delimiter?: string | null; encoding?: string | null; header?: boolean | null; }
  | { kind: "excel"; path: string; sheet?: string | null; header?: boolean | null; }
  | { kind: "campaign"; path: string; }
  | { kind: "vcard"; path: string; }
  | { kind: "staged"; };

export type SourceSyncArgs = {
  apply: boolean;
  removeMissing?: boolean | null;
  trust?: boolean;
  expected?: [number, number] | null;
};

export type SourceSyncReply = {
  plan: SyncPlan;
  source: ListSource | null;
  info: DocInfo;
};

export type Spec = {
  spec: ViewSpecInput;
};

export type StateCounts = {
  total: number;
  ok: number;
  invalid: number;
  duplicate: number;
  unsubscribed: number;
  bounced: number;
  redlist: number;
  filtered: number;
};

export type Stats360Campaign = {
  id: string;
  name: string;
  createdOn: string | null;
  sendings: Array<Stats360Sending>;
  firstAt: string | null;
  lastAt: string | null;
  source: string | null;
  sent: number;
  recipients: number;
  consenting: number;
  openersMeasured: number;
  consentUnknown: number;
  hard: number;
  soft: number;
  openers: number;
  opens: number;
  clickers: number;
  clicks: number;
  unsubs: number;
};

export type Stats360ExportArgs = {
  path: string;
  what: string;
  ids?: Array<string> | null;
};

export type Stats360HighlightArgs = {
  code?: number | null;
  reaction: Reaction;
  reacted: boolean;
};

export type Stats360ListReply = {
  start: string;
  end: string;
  campaigns: Array<Stats360Campaign>;
  testSendings: number;
};

export type Stats360ReactorsReply = {
  campaigns: Array<string>;
  sendings: number;
  openers: number;
  clickers: number;
  people: number;
  sample: Array<Reactor>;
};

export type Stats360Sending = {
  id: string;
  at: string | null;
};

export type StepPoint = {
  step: string;
  id: string;
  status: string;
  summary: string;
  fix: string | null;
  show: string | null;
};

export type StepsReply = {
  lastSent: string | null;
  nextScheduled: string | null;
  points: Array<StepPoint>;
  selected: number;
  total: number;
  upcoming: number;
};

export type SyncPlan = {
  sourceRows: number;
  added: number;
  updated: number;
  unchanged: number;
  missing: number;
  skipped: number;
  addedSample: Array<string>;
  missingSample: Array<string>;
};

export type Target =
  | { kind: "ids"; ids: Array<number>; }
  | { kind: "view"; gen?: number | null; }
  | { kind: "all"; };

export type TargetArg = {
  target: Target;
};

export type Tracking = {
  accountId: string;
  caption: string;
};

export type TrackingInput = {
  accountId?: string;
  caption?: string;
};

export type UndoReply = {
  info: DocInfo;
  label: string | null;
};

export type Update = {
  id: number;
  field: Field;
  value: string;
};

export type UpdateInfo = {
  version: string;
  currentVersion: string;
  notes: string | null;
  date: number | null;
};

export type UrlArgs = {
  url: string;
};

export type UserProfile = {
  userUuid: string;
  email: string;
  technicalId: string;
  onBehalfOf: string | null;
  accountName: string | null;
  isAdmin: boolean;
  timezone: string | null;
  locale: string | null;
};

export type Utm = {
  enabled: boolean;
  source: string | null;
  medium: string | null;
  campaign: string | null;
};

export type UtmInput = {
  enabled?: boolean;
  source?: string | null;
  medium?: string | null;
  campaign?: string | null;
};

export type ViewSpec = {
  search: string;
  state: string | null;
  highlight: number | null;
  sortBy: string | null;
  sortAsc: boolean;
  finder: Finder | null;
};

export type ViewSpecInput = {
  search?: string;
  state?: string | null;
  highlight?: number | null;
  sortBy?: string | null;
  sortAsc?: boolean;
  finder?: FinderInput | null;
};

export type WeezeventEvent = {
  id: string;
  name: string;
  participants: string;
  status: string;
  start: string;
};

export type WeezeventEventsArgs = {
  apiKey: string;
  user: string;
  password: string;
  withClosed: boolean;
  save: boolean;
};

export type WeezeventStageArgs = {
  apiKey: string;
  user: string;
  password: string;
  eventId: string;
  eventName: string;
};

export type Width = {
  id: number;
  width: number;
};

export type Window = {
  offset: number;
  limit: number;
  gen?: number | null;
};

export type WoocommerceImportOptions = {
  billing: boolean;
  shipping: boolean;
  metaFilter?: string;
  metaKeep?: boolean;
};

export type WoocommerceStageArgs = {
  site: string;
  key: string;
  secret: string;
  options: WoocommerceImportOptions;
  save?: boolean | null;
};

export const finderDefaults: Required<Finder> = {"any":false,"clicked":null,"consent":[],"domains":[],"field":null,"highlightNone":false,"highlights":[],"mode":"contains","opened":null,"results":null,"rules":[],"sent":null,"states":[],"text":"","unsubscribed":null};
export const viewSpecDefaults: Required<ViewSpec> = {"finder":null,"highlight":null,"search":"","sortAsc":true,"sortBy":null,"state":null};

export interface SubCommands {
  anonymize_check: { args: null; reply: AnonymizeCheck };
  anonymize_run: { args: null; reply: InfoRemoved };
  antispam_run: { args: AntispamRunArgs; reply: AntispamReply };
  api_check: { args: CheckArg; reply: ServerReply };
  api_cloud_upload: { args: PathArg; reply: AttachmentsState };
  api_domain_add: { args: DomainArg; reply: ServerReply };
  api_domain_refresh: { args: DomainArg; reply: ServerReply };
  api_domain_remove: { args: DomainArg; reply: ServerReply };
  api_domain_tracking: { args: DomainTrackingArgs; reply: ServerReply };
  api_domains: { args: null; reply: ServerReply };
  api_domains_reserved: { args: null; reply: ServerReply };
  api_lists: { args: null; reply: ServerReply };
  api_scheduled: { args: null; reply: ServerReply };
  api_scheduled_cancel: { args: SendingIdsArgs; reply: ScheduledCancelReply };
  api_sender_add: { args: Email; reply: ServerReply };
  api_sender_remove: { args: Email; reply: ServerReply };
  api_senders: { args: null; reply: ServerReply };
  api_stats360: { args: MonthsArgs; reply: Stats360ListReply };
  api_stats360_reactors: { args: CampaignIdsArgs; reply: Stats360ReactorsReply };
  api_stats360_report: { args: CampaignIdArgs; reply: string };
  api_user: { args: null; reply: ServerReply };
  app_info: { args: null; reply: AppInfo };
  attachment_add: { args: PathsArgs; reply: AttachmentsState };
  attachment_open: { args: IdArg; reply: null };
  attachment_remove: { args: IdArg; reply: AttachmentsState };
  attachment_rename: { args: AttachmentRenameArgs; reply: AttachmentsState };
  attachments_list: { args: null; reply: AttachmentsState };
  batches_plan: { args: BatchesPlanArgs; reply: BatchesPlanReply };
  blocks_refresh: { args: ListsAccountArg; reply: BlocksRefreshReply };
  checklist_run: { args: ChecklistRunArgs; reply: ChecklistReply };
  click_map: { args: SendingOpt; reply: ClickMap };
  cloud_delete: { args: CloudFileArgs; reply: CloudName };
  cloud_file_forget: { args: UrlArgs; reply: AttachmentsState };
  cloud_folder_create: { args: CloudFileArgs; reply: CloudName };
  cloud_folder_delete: { args: CloudFileArgs; reply: CloudName };
  cloud_folder_rename: { args: CloudFileArgs; reply: CloudName };
  cloud_folders: { args: null; reply: Array<string> };
  cloud_list: { args: PathArg; reply: Array<CloudEntry> };
  cloud_move: { args: CloudFileArgs; reply: CloudName };
  cloud_rename: { args: CloudFileArgs; reply: CloudName };
  cloud_space: { args: null; reply: ServerReply };
  column_add: { args: Label; reply: DocInfo };
  column_delete: { args: IdNum; reply: DocInfo };
  column_rename: { args: Rename; reply: DocInfo };
  column_values: { args: ColumnValuesArgs; reply: Array<string> };
  column_width: { args: Width; reply: DocInfo };
  columns_reorder: { args: Order; reply: DocInfo };
  competitor_lists: { args: CompetitorListsArgs; reply: Array<CompetitorList> };
  connector_saved: { args: ConnectorSavedArgs; reply: SavedConnection };
  consent_declare: { args: ConsentDeclareArgs; reply: InfoSendReply };
  doc_close: { args: null; reply: null };
  doc_info: { args: null; reply: DocInfo };
  doc_new: { args: null; reply: DocInfo };
  doc_open: { args: PathArg; reply: DocInfo | RecoveryOffer };
  doc_open_cloud: { args: DocOpenCloudArgs; reply: LegacyImportReply | RecoveryOffer };
  doc_open_older: { args: PathArg; reply: DocInfo };
  doc_save: { args: OptPath; reply: DocInfo };
  doc_save_as: { args: PathArg; reply: SaveAsReply };
  doc_save_as_cloud: { args: DocSaveAsCloudArgs; reply: CloudConflictReply | CloudSavedAs };
  doc_save_cloud: { args: DocSaveCloudArgs; reply: CloudSaveReply };
  doc_save_conflict: { args: null; reply: SaveConflict | null };
  doc_save_replace: { args: OptPath; reply: DocInfo };
  doc_unsaved_sent: { args: null; reply: number };
  domains_check: { args: null; reply: Record<string, string> };
  domains_delete: { args: DomainsDeleteArgs; reply: DomainsRemoved };
  domains_fix: { args: DomainsFixArgs; reply: InfoChanged };
  domains_list: { args: null; reply: Array<DomainStat> };
  domains_rename: { args: DomainsRenameArgs; reply: DomainsChanged };
  domains_typos: { args: null; reply: Array<DomainStat> };
  edeal_populations: { args: EdealPopulationsArgs; reply: Array<EdealPopulation> };
  editor_init: { args: null; reply: EditorInit };
  editor_saved: { args: Saved; reply: DocInfo };
  email_valid: { args: Email; reply: boolean };
  events_page: { args: EventsQuery; reply: EventsPage };
  export_rows: { args: ExportRowsArgs; reply: ExportResult };
  filters_set: { args: FiltersArg; reply: InfoSendReply };
  followup_count: { args: FollowUp; reply: number };
  followup_create: { args: FollowUp; reply: FollowUpReply };
  functions_count: { args: FunctionsCountArgs; reply: number };
  functions_get: { args: null; reply: Array<MergeFunction> };
  functions_set: { args: FunctionsSetArgs; reply: DocInfo };
  helloasso_forms: { args: HelloassoFormsArgs; reply: Array<HelloassoForm> };
  helloasso_organizations: { args: HelloassoOrganizationsArgs; reply: Array<HelloassoOrganization> };
  highlight_label_set: { args: HlLabel; reply: DocInfo };
  i18n_set: { args: I18nSetArgs; reply: string };
  import_commit: { args: ImportCommit; reply: ImportCommitReply };
  import_preview: { args: ImportArg; reply: ImportPreview };
  import_progress: { args: null; reply: Progress | null };
  import_stage_axonaut: { args: AxonautStageArgs; reply: ImportPreview };
  import_stage_competitor: { args: CompetitorStageArgs; reply: ImportPreview };
  import_stage_edeal: { args: EdealStageArgs; reply: ImportPreview };
  import_stage_helloasso: { args: HelloassoStageArgs; reply: ImportPreview };
  import_stage_list: { args: ImportStageListArgs; reply: ImportPreview };
  import_stage_mysql: { args: MysqlStageArgs; reply: ImportPreview };
  import_stage_prestashop: { args: PrestashopStageArgs; reply: ImportPreview };
  import_stage_weezevent: { args: WeezeventStageArgs; reply: ImportPreview };
  import_stage_woocommerce: { args: WoocommerceStageArgs; reply: ImportPreview };
  import_stop: { args: null; reply: boolean };
  legacy_import: { args: LegacyImportArgs; reply: LegacyImportReply };
  legacy_notice_dismiss: { args: null; reply: boolean };
  legacy_status: { args: null; reply: LegacyStatus };
  lists_add: { args: ListsEditArgs; reply: ListsEditReply };
  lists_check: { args: ListsAccountArg; reply: ChecksStatus };
  lists_emails: { args: ListsEmailsArgs; reply: Array<string> };
  lists_export: { args: ListsExportArgs; reply: ListsExportReply };
  lists_page: { args: ListsPageArgs; reply: ListEntriesPage };
  lists_progress: { args: null; reply: ListsProgress | null };
  lists_remove: { args: ListsEditArgs; reply: ListsEditReply };
  lists_status: { args: ListsAccountArg; reply: Array<ListStatus> };
  lists_sync: { args: ListsSyncArgs; reply: ListsSyncReply };
  message_options_get: { args: null; reply: MessageOptionsReply };
  message_options_set: { args: MessageOptionsSetArgs; reply: DocInfo };
  message_preview: { args: IndexArgs; reply: MessagePreview | null };
  message_set: { args: MessageArg; reply: DocInfo };
  mysql_tables: { args: MysqlTablesArgs; reply: Array<MysqlTable> };
  name_check: { args: NameCheckArgs; reply: CloudName };
  network_diagnose: { args: NetworkDiagnoseArgs; reply: Array<DiagnosticRow> };
  options_get: { args: null; reply: OptionsReply };
  options_set: { args: OptionsSetArgs; reply: OptionsReply };
  personal_attachment_guess: { args: PathArg; reply: AttachmentsState };
  personal_attachment_set: { args: PatternArgs; reply: AttachmentsState };
  preview_attachment_open: { args: PreviewOpenArgs; reply: null };
  recents_clear: { args: null; reply: null };
  recents_forget: { args: PathArg; reply: null };
  recents_list: { args: AccountArgs; reply: Array<RecentFile> };
  recents_summary: { args: PathsArgs; reply: Array<RecentFileSummary> };
  redo: { args: null; reply: UndoReply };
  report_url: { args: SendingOpt; reply: Array<string> };
  results_page: { args: ResultsQuery; reply: ResultsPage };
  results_refresh: { args: FullArgs; reply: RefreshReply };
  row_add: { args: null; reply: RowsResult };
  row_update: { args: Update; reply: DocInfo };
  rows_delete: { args: TargetArg; reply: DocInfo };
  rows_duplicate: { args: TargetArg; reply: RowsResult };
  rows_emails: { args: RowsEmailsArgs; reply: Array<string> };
  rows_highlight: { args: Highlight; reply: DocInfo };
  rows_insert: { args: Insert; reply: RowsResult };
  rows_purge: { args: Purge; reply: InfoRemoved };
  rows_replace: { args: RowsReplaceArgs; reply: ReplaceReply };
  rows_set_consent: { args: RowsSetConsentArgs; reply: InfoChanged };
  rows_set_sent: { args: RowsSetSentArgs; reply: InfoChanged };
  rows_set_value: { args: RowsSetValueArgs; reply: InfoChanged };
  scheduled_cancel: { args: SendingIdArg; reply: InfoSendReply };
  send_campaign: { args: SendArg; reply: SendReply };
  send_cancel: { args: null; reply: boolean };
  send_elsewhere_answer: { args: ElsewhereAnswerArg; reply: InfoSendReply };
  send_progress: { args: null; reply: SendProgress | null };
  send_state: { args: null; reply: SendState };
  send_typos: { args: null; reply: number };
  setting_set: { args: Setting; reply: DocInfo };
  source_get: { args: null; reply: ListSource | null };
  source_sync: { args: SourceSyncArgs; reply: SourceSyncReply };
  source_unlink: { args: null; reply: DocInfo };
  stats360_export: { args: Stats360ExportArgs; reply: PathReply };
  stats360_highlight: { args: Stats360HighlightArgs; reply: InfoHighlighted };
  stats_refresh: { args: null; reply: InfoSendReply };
  steps: { args: null; reply: StepsReply };
  test_addresses_set: { args: EmailsArg; reply: InfoSendReply };
  tracking_set: { args: TrackingInput; reply: InfoSendReply };
  transfer_progress: { args: null; reply: Progress | null };
  undo: { args: null; reply: UndoReply };
  view_ids: { args: Window; reply: Array<number> };
  view_index: { args: IdNum; reply: number | null };
  view_rows: { args: Window; reply: Array<GridRow> };
  view_set: { args: Spec; reply: DocInfo };
  weezevent_events: { args: WeezeventEventsArgs; reply: Array<WeezeventEvent> };
  work_discard: { args: IdStr; reply: null };
  work_orphans: { args: null; reply: Array<RecoveryCopy> };
  work_recover: { args: IdStr; reply: DocInfo };
}

export const subCommandNames = [
  'anonymize_check',
  'anonymize_run',
  'antispam_run',
  'api_check',
  'api_cloud_upload',
  'api_domain_add',
  'api_domain_refresh',
  'api_domain_remove',
  'api_domain_tracking',
  'api_domains',
  'api_domains_reserved',
  'api_lists',
  'api_scheduled',
  'api_scheduled_cancel',
  'api_sender_add',
  'api_sender_remove',
  'api_senders',
  'api_stats360',
  'api_stats360_reactors',
  'api_stats360_report',
  'api_user',
  'app_info',
  'attachment_add',
  'attachment_open',
  'attachment_remove',
  'attachment_rename',
  'attachments_list',
  'batches_plan',
  'blocks_refresh',
  'checklist_run',
  'click_map',
  'cloud_delete',
  'cloud_file_forget',
  'cloud_folder_create',
  'cloud_folder_delete',
  'cloud_folder_rename',
  'cloud_folders',
  'cloud_list',
  'cloud_move',
  'cloud_rename',
  'cloud_space',
  'column_add',
  'column_delete',
  'column_rename',
  'column_values',
  'column_width',
  'columns_reorder',
  'competitor_lists',
  'connector_saved',
  'consent_declare',
  'doc_close',
  'doc_info',
  'doc_new',
  'doc_open',
  'doc_open_cloud',
  'doc_open_older',
  'doc_save',
  'doc_save_as',
  'doc_save_as_cloud',
  'doc_save_cloud',
  'doc_save_conflict',
  'doc_save_replace',
  'doc_unsaved_sent',
  'domains_check',
  'domains_delete',
  'domains_fix',
  'domains_list',
  'domains_rename',
  'domains_typos',
  'edeal_populations',
  'editor_init',
  'editor_saved',
  'email_valid',
  'events_page',
  'export_rows',
  'filters_set',
  'followup_count',
  'followup_create',
  'functions_count',
  'functions_get',
  'functions_set',
  'helloasso_forms',
  'helloasso_organizations',
  'highlight_label_set',
  'i18n_set',
  'import_commit',
  'import_preview',
  'import_progress',
  'import_stage_axonaut',
  'import_stage_competitor',
  'import_stage_edeal',
  'import_stage_helloasso',
  'import_stage_list',
  'import_stage_mysql',
  'import_stage_prestashop',
  'import_stage_weezevent',
  'import_stage_woocommerce',
  'import_stop',
  'legacy_import',
  'legacy_notice_dismiss',
  'legacy_status',
  'lists_add',
  'lists_check',
  'lists_emails',
  'lists_export',
  'lists_page',
  'lists_progress',
  'lists_remove',
  'lists_status',
  'lists_sync',
  'message_options_get',
  'message_options_set',
  'message_preview',
  'message_set',
  'mysql_tables',
  'name_check',
  'network_diagnose',
  'options_get',
  'options_set',
  'personal_attachment_guess',
  'personal_attachment_set',
  'preview_attachment_open',
  'recents_clear',
  'recents_forget',
  'recents_list',
  'recents_summary',
  'redo',
  'report_url',
  'results_page',
  'results_refresh',
  'row_add',
  'row_update',
  'rows_delete',
  'rows_duplicate',
  'rows_emails',
  'rows_highlight',
  'rows_insert',
  'rows_purge',
  'rows_replace',
  'rows_set_consent',
  'rows_set_sent',
  'rows_set_value',
  'scheduled_cancel',
  'send_campaign',
  'send_cancel',
  'send_elsewhere_answer',
  'send_progress',
  'send_state',
  'send_typos',
  'setting_set',
  'source_get',
  'source_sync',
  'source_unlink',
  'stats360_export',
  'stats360_highlight',
  'stats_refresh',
  'steps',
  'test_addresses_set',
  'tracking_set',
  'transfer_progress',
  'undo',
  'view_ids',
  'view_index',
  'view_rows',
  'view_set',
  'weezevent_events',
  'work_discard',
  'work_orphans',
  'work_recover',
] as const;

export type SubCommandName = (typeof subCommandNames)[number];

export interface AppCommands {
  auth_cancel: { args: Record<string, never>; reply: null };
  auth_login: { args: SignInArgs; reply: UserProfile };
  auth_logout: { args: Record<string, never>; reply: null };
  auth_restore: { args: SignInArgs; reply: UserProfile | null };
  dev_log: { args: DevLogArgs; reply: null };
  editor_close: { args: EditorCloseArgs; reply: boolean };
  editor_focus: { args: Record<string, never>; reply: null };
  editor_message: { args: EditorMessageArgs; reply: null };
  editor_open: { args: EditorOpenArgs; reply: null };
  launch_take: { args: Record<string, never>; reply: Array<string> };
  rollback_start: { args: Record<string, never>; reply: null };
  update_check: { args: Record<string, never>; reply: UpdateInfo | null };
  update_install: { args: Record<string, never>; reply: null };
}

export type AppCommandName = keyof AppCommands;
