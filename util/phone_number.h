// What a telephone number may hold where a user types one: 1 to 15 of the
// characters a GSM number is dialled with (0-9 + * #). Shared by the console
// client of the centre and the administrator's recipient lists.
#pragma once
#include <cstddef>

constexpr size_t PHONE_NUMBER_MAX_CHARS = 15;

bool isPhoneNumberChar(char c);
bool validPhoneNumber(const char* text, size_t length);
