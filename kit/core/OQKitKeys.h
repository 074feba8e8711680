#pragma once

#include <QString>

// Every dictionary key the kit's records, filters and devices use. The dictionaries travel between
// the client and the service and are stored in plan files, so a value here never changes once
// released. Record keys are the record's field names; filter and device keys carry their prefix.

// OQBackupPlanInfo
inline const QString OQBackupPlanIdKey = QStringLiteral("id");
inline const QString OQBackupPlanNameKey = QStringLiteral("name");
inline const QString OQBackupPlanDeviceInfoKey = QStringLiteral("deviceInfo");
inline const QString OQBackupPlanInclusionFiltersKey = QStringLiteral("inclusionFilters");
inline const QString OQBackupPlanExclusionFiltersKey = QStringLiteral("exclusionFilters");
inline const QString OQBackupPlanPasswordKey = QStringLiteral("password");
inline const QString OQBackupPlanCreationDateKey = QStringLiteral("creationDate");
inline const QString OQBackupPlanUidKey = QStringLiteral("uid");
inline const QString OQBackupPlanGidKey = QStringLiteral("gid");
inline const QString OQBackupPlanNeedsReattachKey = QStringLiteral("needsReattach");

// OQStoredAndPendingFiles, the part OQBackupPlanProperties and OQTransferInfo share
inline const QString OQStoredFilesCountKey = QStringLiteral("storedFilesCount");
inline const QString OQStoredFilesBytesKey = QStringLiteral("storedFilesBytes");
inline const QString OQPendingFilesCountKey = QStringLiteral("pendingFilesCount");
inline const QString OQPendingFilesBytesKey = QStringLiteral("pendingFilesBytes");

// OQBackupPlanProperties
inline const QString OQBackupPlanPropertiesBackupStateKey = QStringLiteral("backupState");
inline const QString OQBackupPlanPropertiesScanStateKey = QStringLiteral("scanState");
inline const QString OQBackupPlanPropertiesPauseStateKey = QStringLiteral("pauseState");
inline const QString OQBackupPlanPropertiesConnectedKey = QStringLiteral("connected");
inline const QString OQBackupPlanPropertiesReattachInProgressKey = QStringLiteral("reattachInProgress");
inline const QString OQBackupPlanPropertiesBackupPlanErrorsKey = QStringLiteral("backupPlanErrors");
inline const QString OQBackupPlanPropertiesScannedFilesKey = QStringLiteral("scannedFiles");
inline const QString OQBackupPlanPropertiesLastUpdateTimeKey = QStringLiteral("lastUpdateTime");
inline const QString OQBackupPlanPropertiesDeviceFreeSpaceKey = QStringLiteral("deviceFreeSpace");

// OQTransferInfo
inline const QString OQTransferInfoFilePathKey = QStringLiteral("filePath");
inline const QString OQTransferInfoTransferredBytesKey = QStringLiteral("transferredBytes");
inline const QString OQTransferInfoTotalBytesKey = QStringLiteral("totalBytes");
inline const QString OQTransferInfoTransferSpeedBpsKey = QStringLiteral("transferSpeedBps");
inline const QString OQTransferInfoTransferredFilesCountKey = QStringLiteral("transferredFilesCount");
inline const QString OQTransferInfoTransferFilesCountKey = QStringLiteral("transferFilesCount");

// OQErrorInfo
inline const QString OQErrorInfoFileNameKey = QStringLiteral("fileName");
inline const QString OQErrorInfoFilePathKey = QStringLiteral("filePath");
inline const QString OQErrorInfoTimestampKey = QStringLiteral("timestamp");
inline const QString OQErrorInfoExpandedMessageKey = QStringLiteral("expandedMessage");

// OQGlobalSettingsInfo
inline const QString OQGlobalSettingsUidKey = QStringLiteral("uid");
inline const QString OQGlobalSettingsAutodeleteKey = QStringLiteral("autodelete");

// OQVersionInfo
inline const QString OQVersionInfoIdKey = QStringLiteral("id");
inline const QString OQVersionInfoVersionCreationDateKey = QStringLiteral("versionCreationDate");
inline const QString OQVersionInfoCreateDateKey = QStringLiteral("createDate");
inline const QString OQVersionInfoLastModifiedDateKey = QStringLiteral("lastModifiedDate");
inline const QString OQVersionInfoOriginalSizeKey = QStringLiteral("originalSize");
// The date the file was deleted after this version (absent while the file is there): with it a client
// tells what a snapshot held without asking anything else.
inline const QString OQVersionInfoDeletedDateKey = QStringLiteral("deletedDate");
// The same keys under the names a search's version records are read with.
inline const QString INFOOBJECT_ID = OQVersionInfoIdKey;
inline const QString VERSIONINFO_LASTMODIFIEDDATE = OQVersionInfoLastModifiedDateKey;
inline const QString VERSIONINFO_ORIGINALSIZE = OQVersionInfoOriginalSizeKey;

// OQBackupDestinationInfo
inline const QString OQBackupDestinationDeviceIsConnectedKey = QStringLiteral("deviceIsConnected");
inline const QString OQBackupDestinationPermissionsKey = QStringLiteral("permissions");
inline const QString OQBackupDestinationBackupPlansKey = QStringLiteral("backupPlans");
inline const QString OQBackupDestinationFreeDiskSpaceKey = QStringLiteral("freeDiskSpace");
inline const QString OQBackupDestinationDiskSpaceInfoIsAvailKey = QStringLiteral("diskSpaceInfoIsAvail");

// Directory listing entries (answers to requestDirectoryContents and search); a search result also
// names the folder that holds it.
inline const QString OQDirectoryContentsFSItemPathKey = QStringLiteral("OQDirectoryContentsFSItemPathKey");
inline const QString OQDirectoryContentsFSItemNameKey = QStringLiteral("OQDirectoryContentsFSItemNameKey");
inline const QString OQDirectoryContentsFSItemPropertiesKey = QStringLiteral("OQDirectoryContentsFSItemPropertiesKey");
inline const QString OQDirectoryContentsFSItemSizeKey = QStringLiteral("OQDirectoryContentsFSItemSizeKey");
inline const QString OQDirectoryContentsFSItemLastModifiedDateKey
    = QStringLiteral("OQDirectoryContentsFSItemLastModifiedDateKey");
// A file listed at an older snapshot date: the id of the version that snapshot holds (its last stored
// one when it was deleted by then), which is what restoring the row brings back.
inline const QString OQDirectoryContentsFSItemVersionIdKey = QStringLiteral("OQDirectoryContentsFSItemVersionIdKey");
// Bits of OQDirectoryContentsFSItemPropertiesKey.
inline constexpr int OQDirectoryContentsFSItemHasMultipleVersions = 1;
inline constexpr int OQDirectoryContentsFSItemIsDeleted = 2;

// Device info.
inline const QString OQDeviceClassId = QStringLiteral("OQDeviceClassId");
inline const QString OQDeviceMountPath = QStringLiteral("OQDeviceMountPath");
inline const QString OQDeviceIsSecure = QStringLiteral("OQDeviceIsSecure");
inline const QString OQDeviceNotAuthorized = QStringLiteral("OQDeviceNotAuthorized");
inline const QString OQDeviceDestinationHost = QStringLiteral("OQDeviceDestinationHost");
inline const QString OQDeviceDestinationUserDomain = QStringLiteral("OQDeviceDestinationUserDomain");
// A destination on a server (FTP, the online disk): the account's name and password, and the folder on the
// server. The password is a secret: descriptions hide every key that names one.
inline const QString OQDeviceDestinationUserName = QStringLiteral("OQDeviceDestinationUserName");
inline const QString OQDeviceDestinationPassword = QStringLiteral("OQDeviceDestinationPassword");
inline const QString OQDeviceDestinationFolder = QStringLiteral("OQDeviceDestinationFolder");
// How a server destination is reached: "ftp", "ftps", "sftp" (an FTP server) or "https", "http" (the online
// disk, over WebDAV). Absent on an FTP server means "ftp", on the online disk "https".
inline const QString OQDeviceDestinationProtocol = QStringLiteral("OQDeviceDestinationProtocol");
inline const QString OQDeviceFlickrPhotosetName = QStringLiteral("OQDeviceFlickrPhotosetName");
inline const QString OQDeviceFlickriPhotoZerevurevOelected = QStringLiteral("OQDeviceFlickriPhotoZerevurevOelected");
inline const QString OQDeviceFlickriPhotoAlbumIds = QStringLiteral("OQDeviceFlickriPhotoAlbumIds");
inline const QString OQDeviceFlickrFolders = QStringLiteral("OQDeviceFlickrFolders");
// The Flickr account a plan uploads to (its id and name there); the service keeps the account's token.
inline const QString OQDeviceFlickrUserId = QStringLiteral("OQDeviceFlickrUserId");
inline const QString OQDeviceFlickrUserName = QStringLiteral("OQDeviceFlickrUserName");

// Filter dictionaries (the format of ZerevUrevo lists, the exclusions resource and plan files).
inline const QString OQBackupFilter_ClassId = QStringLiteral("OQBackupFilter_ClassId");
inline const QString OQBackupFilter_InstanceId = QStringLiteral("OQBackupFilter_InstanceId");
inline const QString OQBackupFilter_Name = QStringLiteral("OQBackupFilter_Name");
inline const QString OQBackupFilter_LongDescription = QStringLiteral("OQBackupFilter_LongDescription");
inline const QString OQBackupFilter_IsActive = QStringLiteral("OQBackupFilter_IsActive");
inline const QString OQBackupFilter_IsEditable = QStringLiteral("OQBackupFilter_IsEditable");
inline const QString OQBackupFilter_IsInclusion = QStringLiteral("OQBackupFilter_IsInclusion");
inline const QString OQBackupFilter_IsVisible = QStringLiteral("OQBackupFilter_IsVisible");
inline const QString OQBackupFilter_Directory = QStringLiteral("OQBackupFilter_Directory");
inline const QString OQBackupFilter_RelativePath = QStringLiteral("OQBackupFilter_RelativePath");
inline const QString OQBackupFilter_Children = QStringLiteral("OQBackupFilter_Children");
inline const QString OQBackupFilter_ExcludedDirectories = QStringLiteral("OQBackupFilter_ExcludedDirectories");
inline const QString OQBackupFilter_IsAndGroup = QStringLiteral("OQBackupFilter_IsAndGroup");
inline const QString OQBackupFilter_Predicate = QStringLiteral("OQBackupFilter_Predicate");
inline const QString OQBackupFilter_FileSize = QStringLiteral("OQBackupFilter_FileSize");
inline const QString OQBackupFilter_SizeIsLess = QStringLiteral("OQBackupFilter_SizeIsLess");
inline const QString OQBackupFilter_SizeUnit = QStringLiteral("OQBackupFilter_SizeUnit");
inline const QString OQBackupFilter_Extensions = QStringLiteral("OQBackupFilter_Extensions");
inline const QString OQBackupFilter_QuickPickInfo = QStringLiteral("OQBackupFilter_QuickPickInfo");
inline const QString OQBackupFilter_iPhotoAlbumId = QStringLiteral("OQBackupFilter_iPhotoAlbumId");
inline const QString OQBackupFilter_iPhotoAlbumImagePaths = QStringLiteral("OQBackupFilter_iPhotoAlbumImagePaths");

// Quick pick information (the merged display and definition dictionaries of a quick pick bundle).
inline const QString OQQuickPickNameKey = QStringLiteral("Name");
inline const QString OQQuickPickDescriptionKey = QStringLiteral("Description");
inline const QString OQQuickPickPathsKey = QStringLiteral("Paths");
inline const QString OQQuickPickExtensionsKey = QStringLiteral("Extensions");
