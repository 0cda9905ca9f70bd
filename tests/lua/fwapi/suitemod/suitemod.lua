SuiteModValue = 42
