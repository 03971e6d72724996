# The updater's build settings. A release sets its own endpoint and the public
# half of its signing key; the private half never enters the repository.
set(TARVO_UPDATER_ENDPOINT "https://downloads.oskvarin.com/tarvo/app/latest.json"
    CACHE STRING "Update manifest URL (https)")
# Base64 of the two-line minisign public-key file.
set(TARVO_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNjUxQjA3QUM1QkUyN0JDMQpSV1RCZStKYnJBY2JaVDVNeUVwTlpNQVVMUFFzWVpsRWtmOWN6M3ZKdXROK0dYejRlRTAwKzZZTQo="
    CACHE STRING "Update signature public key")
