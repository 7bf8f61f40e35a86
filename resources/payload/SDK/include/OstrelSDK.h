// Demo payload: stands in for the Ostrel SDK header.
#pragma once
