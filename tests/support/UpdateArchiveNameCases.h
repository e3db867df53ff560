#pragma once

#include <string>
#include <vector>

// Download URLs of an update answer and the archive file name both programs must give them (the
// update launcher looks for the archive under the name the updater downloads it to), or an empty
// name where both must refuse the URL. The host is a loopback address, so a test may serve them.
struct UpdateArchiveNameCase {
    std::string url;
    std::wstring fileName;
};

inline std::vector<UpdateArchiveNameCase> UpdateArchiveNameCases()
{
    return {
        {"http://127.0.0.1/a/setup.1.2.zip", L"setup.1.2.zip"},
        {"http://127.0.0.1/a/setup.1.2.zip?token=x/y.tar", L"setup.1.2.zip"},
        {"http://127.0.0.1/a/pkg.zip#part/2.zip", L"pkg.zip"},
        {"http://127.0.0.1/a/pkg?name=other.zip", L"pkg."},
        {"http://127.0.0.1/a/pkg", L"pkg."},
        {"https://127.0.0.1:8443/a.b/x.tar.gz", L"x.tar.gz"},
        {"http://127.0.0.1/a/%2e%2e", L"%2e%2e."},
        {"http://127.0.0.1/files/", L""},
        {"http://127.0.0.1/files/.", L""},
        {"http://127.0.0.1/files/..", L""},
        {"http://127.0.0.1/files/..?x=/y.zip", L""},
        {"http://127.0.0.1/files/#/y.zip", L""},
        {"http://127.0.0.1", L""},
        {"http://127.0.0.1?archive=y.zip", L""},
    };
}
