from setuptools import setup, find_packages

setup(
    name="legacy-tools",
    packages=find_packages(),
    install_requires=[
        "requests>=2.0",
        "six",
    ],
)
