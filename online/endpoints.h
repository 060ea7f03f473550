#pragma once
// Addresses and keys of the vendor's services. Each has a built-in default and can be replaced at
// run time by an environment variable (see online/README.md), so deployments and tests need no
// rebuild.
#include <QString>

namespace endpoints {

QString ServiceBaseUrl();        // VELMO_SERVICE_BASE_URL
QString ServiceKey();            // VELMO_SERVICE_KEY (signing key: never log or show it)
QString ReportUrl();             // VELMO_REPORT_URL
QString CompanionToolUrl(int i); // VELMO_COMPANION_TOOL_URL_1 .. _3 (i = 0..2)
// SHA-256 of the installer at that address, 64 hexadecimal digits: VELMO_COMPANION_TOOL_SHA256_1 .. _3.
QString CompanionToolSha256(int i);
// Certificate authorities (a PEM file) trusted for the tool downloads instead of the system trust
// store: VELMO_DOWNLOAD_CA_FILE; empty (the default) means the system trust store.
QString DownloadCaFile();
QString TutorialPageUrl();        // VELMO_TUTORIAL_PAGE_URL
QString ProductPageUrl();         // VELMO_PRODUCT_PAGE_URL
QString CustomerServicePageUrl(); // VELMO_CUSTOMER_SERVICE_PAGE_URL

} // namespace endpoints
